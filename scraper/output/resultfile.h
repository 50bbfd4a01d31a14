#pragma once
// The result file: a header line and one line per notice, fifteen values in double quotes
// separated by ";", Windows-1251, CR LF, written through to disk after every row.

#include "scraper/common/platform.h"
#include "scraper/common/runerror.h"
#include "scraper/notices/noticerecord.h"
#include "scraper/output/filesync.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

namespace foltrin {

// The publication-from date when the run was started from the command line (its not-set value
// is 30.12.1899) as dd.MM.yyyy; otherwise "data" + tick count.
QString ResultFileName(bool startedFromCommandLine, QDate datePublished, quint32 tickCount);

// The name a run writes under in folder: name itself, or "<base> (2).csv", "<base> (3).csv", ...
// (the next free number, as browsers name downloads) when a file of that name, or its workbook,
// already holds rows. A result the user keeps is never replaced; a header-only file of an earlier
// run that found nothing is.
QString FreeResultFileName(const QString &folder, const QString &name);

// A value as it may stand in a cell: control characters that a page smuggled in become blanks,
// and a value a spreadsheet would take for a formula gets a leading apostrophe.
QString SafeCsvValue(const QString &value);

// One line of the file, line break included: each value between double quotes, ";" between.
QByteArray ResultLine(const std::array<QString, NoticeColumnCount> &values);

// The result file could not be written: unlike a page that cannot be read, this ends the run.
class ResultFileError : public RunError {
  public:
    using RunError::RunError;
};

class TResultFile {
  public:
    // The tick tells when the rows written so far were last made durable.
    explicit TResultFile(std::function<quint32()> tick = TickCount);
    ~TResultFile();
    TResultFile(const TResultFile &) = delete;
    TResultFile &operator=(const TResultFile &) = delete;

    // Creates folder + name (replacing a file without rows: see FreeResultFileName) and writes the
    // header. Every method here throws ResultFileError.
    void OpenResultFile(const QString &folder, const QString &name);
    // Appends one row. A failure names the file, the system's reason and the bytes that got
    // through, and the file is cut back to its last complete row first.
    void WriteNoticeRow(const NoticeRecord &record);
    // Makes the rows written so far durable when the last time was a second or more ago; the
    // run may call it before it waits.
    void SyncIfDue();
    // Makes the rows written so far durable now.
    void Sync();
    // Syncs and closes; closed afterwards even when it throws. Does nothing when closed.
    void CloseResultFile();
    // Called each time the rows written so far have reached the disk (by a sync, and once more
    // when the file was closed without an error). What it throws reaches the caller of the
    // method that synced.
    void SetDurableHandler(std::function<void()> handler) { m_durable = std::move(handler); }

    bool IsOpen() const { return m_fd >= 0; }
    QString Path() const { return m_path; }
    int SyncCount() const { return m_sync.Count(); }

  private:
    void Write(const QByteArray &line);
    void SyncToDisk();

    TFileSync m_sync;
    int m_fd = -1;
    QString m_path;
    qint64 m_complete = 0; // bytes up to the end of the last whole line
    std::function<void()> m_durable;
};

} // namespace foltrin
