#pragma once
// Where a run's rows go: the result file, the workbook and the seen store, each behind one
// interface. An output throws nothing at the run: what went wrong comes back as a value that
// says what it means for the run, and the run says it.

#include "scraper/notices/noticerecord.h"
#include "scraper/notices/pricelist.h"
#include "scraper/output/resultfile.h"
#include "scraper/output/workbook.h"

#include <QStringList>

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
class TWorkbookOutput : public IRowOutput {
  public:
    OutputResult Open(const QString &path);
    OutputResult Write(const WrittenNotice &notice) override;
    OutputResult Close() override;
    bool IsOpen() const { return m_book.IsOpen(); }
    QString Path() const { return m_book.Path(); }

  private:
    TWorkbook m_book;
};

} // namespace foltrin
