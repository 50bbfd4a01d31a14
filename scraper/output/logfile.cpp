/*
 * Writes each log line with one call and lets TFileSync decide when to sync. Open comes before
 * Append; Append marks the data as pending and syncs when a second has passed.
 */
#include "scraper/output/logfile.h"

#include "scraper/common/runerror.h"

namespace foltrin {

void TLogFile::Open(const QString &path) {
    // A failed last sync of the file open before throws here, before the new path is touched.
    Close();
    m_file.setFileName(path);
    // Unbuffered: each line reaches the file with its own write.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw RunError(QStringLiteral("Не удалось записать лог ") + path + QStringLiteral(": ") +
                       m_file.errorString());
    m_sync.Opened();
}

void TLogFile::Append(const QString &line) {
    const QByteArray bytes = m_encoder(line + QStringLiteral("\r\n"));
    // Catches a short write as well as the -1 of an error.
    if (m_file.write(bytes) != bytes.size())
        throw RunError(QStringLiteral("Не удалось записать лог ") + m_file.fileName() +
                       QStringLiteral(": ") + m_file.errorString());
    m_sync.Written();
    if (m_sync.Due())
        Sync();
}

void TLogFile::Sync() {
    if (const int error = m_sync.Sync(m_file.handle()))
        throw RunError(QStringLiteral("Не удалось сохранить на диск лог ") + m_file.fileName() +
                       QStringLiteral(": ") + SystemErrorText(error));
}

void TLogFile::Close() {
    if (!m_file.isOpen())
        return;
    m_sync.Close<RunError>([this] { Sync(); },
                           [this] {
                               // Empty, so Close reports sync errors only.
                               m_file.close();
                               return QString();
                           });
}

} // namespace foltrin
