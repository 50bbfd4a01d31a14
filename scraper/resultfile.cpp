#include "scraper/resultfile.h"

#include "scraper/codepage.h"
#include "scraper/platform.h"
#include "scraper/runerror.h"

namespace foltrin {

QString ResultFileName(bool startedFromCommandLine, QDate datePublished, quint32 tickCount) {
    if (startedFromCommandLine)
        return ShortDate(datePublished) + QStringLiteral(".csv");
    return QStringLiteral("data%1.csv").arg(qint32(tickCount));
}

QByteArray ResultLine(const std::array<QString, NoticeColumnCount> &values) {
    QString line;
    for (int i = 0; i < NoticeColumnCount; ++i) {
        line += u'"' + QString(values[i]).replace(u'"', QStringLiteral("\"\"")) + u'"';
        if (i + 1 < NoticeColumnCount)
            line += u';';
    }
    line += QStringLiteral("\r\n");
    return EncodeWindows1251(line);
}

void TResultFile::OpenResultFile(const QString &folder, const QString &name) {
    CloseResultFile();
    m_file.setFileName(folder + name);
    // Unbuffered: every row reaches the disk with its own write, so a crash or a full disk
    // loses nothing that was already reported as written.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw RunError(QStringLiteral("Не удалось создать файл ") + m_file.fileName() +
                       QStringLiteral(": ") + m_file.errorString());
    Write(ResultLine(NoticeColumnHeaders()));
}

void TResultFile::WriteNoticeRow(const NoticeRecord &record) {
    Write(ResultLine(record.Values));
}

void TResultFile::Write(const QByteArray &line) {
    if (!m_file.isOpen())
        throw RunError(QStringLiteral("Файл результата не открыт"));
    if (m_file.write(line) != line.size())
        throw RunError(QStringLiteral("Не удалось записать в файл ") + m_file.fileName() +
                       QStringLiteral(": ") + m_file.errorString());
}

void TResultFile::CloseResultFile() {
    if (m_file.isOpen())
        m_file.close();
}

void ShowResultFile(const QStringList &noticeUrls, bool startedFromCommandLine, const QString &path,
                    const std::function<void(const QString &)> &addLog,
                    const std::function<void(const QString &)> &openFile) {
    if (noticeUrls.isEmpty())
        return;
    if (startedFromCommandLine) {
        addLog(
            QStringLiteral("Программа запущена из командной строки, собранный файл не открываем"));
        return;
    }
    addLog(QStringLiteral("Открываем собранный файл"));
    openFile(path);
}

} // namespace foltrin
