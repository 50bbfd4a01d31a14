#include "scraper/logfile.h"

#include "scraper/runerror.h"

#include <cerrno>
#include <unistd.h>

namespace foltrin {

void TLogFile::Open(const QString &path) {
    Close();
    m_file.setFileName(path);
    // Unbuffered: each line reaches the file with its own write.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw RunError(QStringLiteral("Не удалось записать лог ") + path + QStringLiteral(": ") +
                       m_file.errorString());
    m_lastSync = m_tick();
    m_dirty = false;
}

void TLogFile::Append(const QString &line) {
    const QByteArray bytes = m_encoder(line + QStringLiteral("\r\n"));
    if (m_file.write(bytes) != bytes.size())
        throw RunError(QStringLiteral("Не удалось записать лог ") + m_file.fileName() +
                       QStringLiteral(": ") + m_file.errorString());
    m_dirty = true;
    if (m_tick() - m_lastSync >= 1000)
        Sync();
}

void TLogFile::Sync() {
    if (!m_dirty)
        return;
    if (::fdatasync(m_file.handle()) != 0) {
        const int error = errno;
        throw RunError(QStringLiteral("Не удалось сохранить на диск лог ") + m_file.fileName() +
                       QStringLiteral(": ") + SystemErrorText(error));
    }
    m_dirty = false;
    m_lastSync = m_tick();
    ++m_syncCount;
}

void TLogFile::Close() {
    if (!m_file.isOpen())
        return;
    QString error;
    try {
        Sync();
    } catch (const RunError &e) {
        error = e.Message();
    }
    m_file.close();
    m_dirty = false;
    if (!error.isEmpty())
        throw RunError(error);
}

} // namespace foltrin
