#include "scraper/logfile.h"

#include "scraper/runerror.h"

namespace foltrin {

void TLogFile::Open(const QString &path) {
    Close();
    m_file.setFileName(path);
    // Unbuffered: each line reaches the file with its own write.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw RunError(QStringLiteral("Не удалось записать лог ") + path + QStringLiteral(": ") +
                       m_file.errorString());
}

void TLogFile::Append(const QString &line) {
    const QByteArray bytes = m_encoder(line + QStringLiteral("\r\n"));
    if (m_file.write(bytes) != bytes.size())
        throw RunError(QStringLiteral("Не удалось записать лог ") + m_file.fileName() +
                       QStringLiteral(": ") + m_file.errorString());
}

void TLogFile::Close() {
    if (m_file.isOpen())
        m_file.close();
}

} // namespace foltrin
