#pragma once
// Where a run's rows go: the result file, the workbook and the seen store, each behind one
// interface. An output throws nothing at the run: what went wrong comes back as a value that
// says what it means for the run, and the run says it.

#include "scraper/notices/noticerecord.h"
#include "scraper/notices/pricelist.h"
#include "scraper/output/resultfile.h"
#include "scraper/output/workbook.h"

#include <QStringList>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace foltrin {

// One notice as the run writes it.
struct WrittenNotice {
    const NoticeRecord &Row;
    const QString &Url;
    const QString &Phrase;      // the search text that found it
    bool Recognised;            // its number and title were found: it is remembered
    ListEntryFacts Listed = {}; // what the result list showed beside it
};

struct OutputResult {
    enum Kind {
        Ok,
        Dropped, // the output gave itself up; the run goes on and fails at its end
        EndsRun, // the run cannot go on
    };
    Kind What = Ok;
    QString Message;      // Dropped, EndsRun: what went wrong
    QStringList Warnings; // lines to say whatever the kind: the run goes on without something
};

class IRowOutput {
  public:
    virtual ~IRowOutput() = default;
    virtual OutputResult Write(const WrittenNotice &notice) = 0;
    // The rows written so far are on disk in the result file.
    virtual OutputResult RowsDurable() { return {}; }
    // Writes out what is left and closes, after a stopped or failed run too. A second call does
    // nothing.
    virtual OutputResult Close() = 0;
};

// The result file as an output: a row it cannot write ends the run.
class TResultFileOutput : public IRowOutput {
  public:
    TResultFileOutput() {
        m_file.SetDurableHandler([this] { ++m_durable; });
    }
    OutputResult Open(const QString &folder, const QString &name);
    OutputResult Write(const WrittenNotice &notice) override;
    OutputResult Close() override;
    // Makes the rows so far durable when a second has passed since the last time.
    OutputResult SyncIfDue();
    // Changes each time the rows written so far have reached the disk.
    int DurableCount() const { return m_durable; }
    QString Path() const { return m_file.Path(); }

  private:
    TResultFile m_file;
    int m_durable = 0;
};

// The workbook as an output: a row it cannot take gives the workbook up (one that misses a row
// is worse than none; the result file keeps every row) and fails the run at its end.
// The rows go into the workbook on a thread of its own, a few rows behind the run: a row costs
// the workbook as much as the rest of its writing, and the run's thread is what the next page
// waits for. A row the thread could not take is said at the next Write, or at Close.
class TWorkbookOutput : public IRowOutput {
  public:
    ~TWorkbookOutput() override;
    // Once: a run has one workbook.
    OutputResult Open(const QString &path);
    OutputResult Write(const WrittenNotice &notice) override;
    // Waits for the rows still on their way, then packs (on the caller's thread).
    OutputResult Close() override;
    bool IsOpen() const;
    QString Path() const { return m_path; }

  private:
    // The rows the run wrote, at most this many ahead of the thread (the run then waits).
    static constexpr size_t MaxWaiting = 64;
    struct Row {
        NoticeRecord Record;
        QString Phrase;
    };
    OutputResult Add(const Row &row);
    void WriteRows();
    void StopWriter();

    TWorkbook m_book;
    QString m_path;
    std::thread m_writer; // none when no thread could be had: rows are added as they come
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Row> m_waiting;
    bool m_open = false;    // neither closed nor given up
    bool m_closing = false; // no more rows: the thread ends once the waiting ones are in
    OutputResult m_gaveUp;  // a row the thread could not take, until it is said
};

} // namespace foltrin
