#pragma once
// What one run does with the seen-notices store: it records every notice it wrote and read and,
// when only new notices are wanted, skips those written before, by this run or an earlier one,
// without asking the portal for them.
//
// A notice is recorded only once its row is on disk: the run calls RowsDurable() right after the
// result file made its rows durable. A notice recorded before its row reached the disk would be
// skipped for ever after a crash or a full disk, with its row in no file.

#include "scraper/common/runerror.h"
#include "scraper/output/rowoutput.h"
#include "scraper/output/seenstore.h"

#include <QList>
#include <QSet>
#include <QString>

namespace foltrin {

// The store failed under only-new: the run cannot do what was asked and ends with this error.
class SeenStoreError : public RunError {
  public:
    using RunError::RunError;
};

class TSeenFilter : public IRowOutput {
  public:
    // Opens the store at path. When it cannot be opened, is no store or cannot be written,
    // only-new throws SeenStoreError (naming the file); otherwise one warning waits in
    // TakeLines() and the run goes on without recording. Call on the run's thread.
    TSeenFilter(const QString &path, bool onlyNew);

    // True, with the skip line waiting in TakeLines(), when only new notices are wanted and this
    // one is known. Only-new throws SeenStoreError when the store cannot be read.
    bool Skip(const QString &url);
    // After the notice's row was written. A notice that was read (remember) is recorded at the
    // next Durable(); every written one is skipped when another phrase finds it again.
    void Written(const QString &url, const QString &number, const QString &title, bool remember);
    // The rows written so far are on disk: records the notices written since and commits. A store
    // that fails now throws SeenStoreError under only-new, and is otherwise reported once (in
    // TakeLines()) and dropped (what it recorded before stays).
    void Durable();

    // The lines the filter has to say since the last call: skips and warnings.
    QStringList TakeLines() { return std::exchange(m_lines, {}); }

    // As an output of the run: Written, Durable and their failures as values.
    OutputResult Write(const WrittenNotice &notice) override;
    OutputResult RowsDurable() override;
    OutputResult Close() override;

    bool Recording() const { return m_store.IsOpen(); }
    // Notices that were written and read but could not be recorded, for the run's summary.
    int NotRecorded() const { return m_notRecorded; }

  private:
    struct Pending {
        QString Url, Number, Title;
    };
    void Fail(const QString &message);

    TSeenStore m_store;
    bool m_onlyNew;
    QStringList m_lines;
    QSet<QString> m_writtenThisRun; // keys, so the run writes a notice once whatever the store does
    QList<Pending> m_pending;       // written, waiting for their rows to be on disk
    int m_notRecorded = 0;
};

} // namespace foltrin
