#pragma once
// The result file: a header line and one line per notice, fifteen values in double quotes
// separated by ";", Windows-1251, CR LF, written through to disk after every row.

#include "scraper/noticerecord.h"

#include <QDate>
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>

namespace foltrin {

// The publication-from date when the run was started from the command line (its not-set value
// is 30.12.1899), in the system's short date format; otherwise "data" + tick count.
QString ResultFileName(bool startedFromCommandLine, QDate datePublished, quint32 tickCount);

// One line of the file, line break included: each value between double quotes, ";" between.
QByteArray ResultLine(const std::array<QString, NoticeColumnCount> &values);

class TResultFile {
  public:
    ~TResultFile() { CloseResultFile(); }

    // Creates (or empties) folder + name and writes the header. Throws RunError.
    void OpenResultFile(const QString &folder, const QString &name);
    // Appends one row with one write and flushes. Throws RunError; rows before it stay.
    void WriteNoticeRow(const NoticeRecord &record);
    void CloseResultFile();
    bool IsOpen() const { return m_file.isOpen(); }
    QString Path() const { return m_file.fileName(); }

  private:
    void Write(const QByteArray &line);
    QFile m_file;
};

// End of a normal run: hands the file to the front end's "open" action unless the last phrase
// found nothing or the run was started from the command line.
void ShowResultFile(const QStringList &noticeUrls, bool startedFromCommandLine, const QString &path,
                    const std::function<void(const QString &)> &addLog,
                    const std::function<void(const QString &)> &openFile);

} // namespace foltrin
