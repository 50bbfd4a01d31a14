#pragma once
// What one run does with the notice store: it records every notice it wrote and, when only new
// notices are wanted, skips those written before, by this run or an earlier one (as a notice that
// was read), without asking the portal for them.
//
// A notice is recorded only once its row is on disk: the run calls RowsDurable() right after the
// result file made its rows durable. A notice recorded before its row reached the disk would be
// skipped for ever after a crash or a full disk, with its row in no file. And a row on disk whose
// record was not committed yet when the run was killed is taken in by the next run: see
// TNoticeStore::RecoverUnendedRuns.

#include "scraper/common/runerror.h"
#include "scraper/output/rowoutput.h"
#include "scraper/store/noticestore.h"
#include "scraper/store/storenote.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>

namespace foltrin {

// The store failed under only-new: the run cannot do what was asked and ends with this error.
class SeenStoreError : public RunError {
  public:
    using RunError::RunError;
};

class TSeenFilter : public IRowOutput {
  public:
    // Opens the store at path and takes in the rows that killed runs left out of it. When it
    // cannot be opened, is no store or cannot be written, only-new throws SeenStoreError (naming
    // the file); otherwise one note waits in TakeNotes() and the run goes on without
    // recording. Call on the run's thread.
    TSeenFilter(const QString &path, bool onlyNew);
    // The same for the store at location. A server store that cannot be opened fails only-new
    // with a message naming host and port; without only-new one note says so and the run
    // records into the local file (location.LocalPath) instead. stopRequested (asked from
    // another thread) cuts a statement on the server short: a stopped run does not wait for a
    // server that does not answer, and says nothing of the store's failure then.
    TSeenFilter(const TStoreLocation &location, bool onlyNew,
                std::function<bool()> stopRequested = {});

    // The run (its log name) writes its rows into resultFile: noted in the store before the first
    // row, so that a killed run's rows are found. Fails as Durable() does.
    void StartRun(const QString &run, const QString &resultFile);

    // True, with the skip note waiting in TakeNotes(), when only new notices are wanted and this
    // one is known, or another run (another machine's too) is collecting it: otherwise this run
    // has claimed it (TNoticeStore::Claim). A known notice whose list date (listed.Updated) is
    // later than the store's is not skipped: it is fetched again and counted as changed.
    // Only-new throws SeenStoreError when the store cannot be read.
    bool Skip(const QString &url, const ListEntryFacts &listed = {});
    // After the notice's row was written: it is recorded at the next Durable(), as read or not
    // (recognised), and skipped when another phrase finds it again.
    void Written(const WrittenNotice &notice);
    // The rows written so far are on disk: records the notices written since and commits. A store
    // that fails now throws SeenStoreError under only-new, and is otherwise reported once (in
    // TakeNotes()) and dropped (what it recorded before stays).
    void Durable();

    // What the filter has to tell since the last call: skips, changes, warnings.
    QList<TStoreNote> TakeNotes() { return std::exchange(m_notes, {}); }

    // As an output of the run: Written, Durable and their failures as values.
    OutputResult Write(const WrittenNotice &notice) override;
    OutputResult RowsDurable() override;
    OutputResult Close() override;

    bool Recording() const { return m_store.IsOpen(); }
    // The store it records in: the one asked for, or the local file when the server failed.
    const TStoreLocation &Location() const { return m_location; }
    // Notices that were written and read but could not be recorded, for the run's summary (the
    // next run takes them in from the result file).
    int NotRecorded() const { return m_notRecorded; }
    // Known notices written again because the list shows a later edition, or recorded as a new
    // edition because their values changed; each counted once.
    int Changed() const { return int(m_changed.size()); }

  private:
    struct Pending {
        NoticeRecord Row;
        QString Url, Phrase;
        bool Recognised;
        ListEntryFacts Listed;
    };
    void Fail(const QString &message);
    void Open(const TStoreLocation &location);
    void TakeInKilledRuns();
    // Whether a notice the store knows is fetched again: the list shows a later edition.
    bool Refetch(const QString &url, const QString &key, const ListEntryFacts &listed,
                 const QString &stored);
    // A note to tell, to be filled in.
    TStoreNote &Note(TStoreNote::Kind what) { return m_notes.emplace_back(what); }

    TNoticeStore m_store;
    TStoreLocation m_location;
    QString m_run, m_resultFile; // once StartRun was told
    bool m_onlyNew;
    std::function<bool()> m_stopRequested;
    QList<TStoreNote> m_notes;
    // Why the store failed during the run: an only-new run that asks again hears the same.
    QString m_failure;
    bool m_stopped = false;         // a stop cut the store's statement short
    QSet<QString> m_writtenThisRun; // keys, so the run writes a notice once whatever the store does
    QList<Pending> m_pending;       // written, waiting for their rows to be on disk
    QSet<QString> m_refetched;      // keys fetched again for a later list date
    QSet<QString> m_changed;        // keys counted as changed
    int m_notRecorded = 0;
};

} // namespace foltrin
