#pragma once
// notices.sqlite in the program folder: every notice a run wrote, with its values as the result
// file has them, their typed copies, the phrases that found it and when (see noticeschema.h for
// the tables). A run records a notice once its row is on disk, and under only-new skips the
// notices it knows.
//
// A run is killed now and then (a shutdown, kill -9): its result file may then hold rows whose
// records were never committed. So every run is noted in store_runs when it starts and marked
// ended once it recorded every row; the next run reads the file of a run that never ended and
// records what is missing.

#include "scraper/notices/noticerecord.h"
#include "scraper/notices/pricelist.h"
#include "scraper/store/noticeschema.h"
#include "scraper/store/storeconnection.h"
#include "scraper/store/storequery.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QSqlQuery;

namespace foltrin {

// What the store keeps beside the values, to sort and filter by.
struct NoticeTypedCopies {
    std::optional<double> Price;
    QString PlacedOn;   // yyyy-MM-dd; empty when the value is no date
    QString DeadlineAt; // yyyy-MM-ddTHH:mm on the portal's clock (yyyy-MM-dd for a bare date)
    QString SearchText; // number, title and customer in lower case
};
NoticeTypedCopies TypedCopies(const NoticeRecord &row);

struct StoredNotice {
    NoticeRecord Row;
    NoticeTypedCopies Typed;
    QStringList Phrases;
    QDateTime FirstSeen, LastSeen;
    QString FirstRun, FirstFile;
    bool Recognised = false;
    NoticeMark Mark = NoticeMark::New;
    ListEntryFacts Listed;
    int Edition = 1;
    QString ChangedAt, Changes, ChangeNote; // as noticeschema.h describes them
};

// What the store took in from the result files of runs that never ended.
struct RecoveredRows {
    int Rows = 0;
    QStringList Files;      // the files rows came from
    QStringList Unreadable; // files that could not be read: left out
    // Every killed run ended now, as result file and run name: none of them mailed its notices.
    QList<std::pair<QString, QString>> Runs;
};

// What Record made of a notice.
struct RecordOutcome {
    enum Kind {
        Added,   // new to the store
        Known,   // known, with the same values (or values it takes in place of unread ones)
        Changed, // known, and recorded as a new edition
    };
    Kind What = Added;
    int Edition = 1;           // the notice's edition now
    QList<ChangeKind> Changes; // Changed: what this edition changed, in AllChangeKinds' order
};

// A notice's values and what the result list showed of it, as one edition.
struct TEdition {
    NoticeRecord Row;
    ListEntryFacts Listed;
};
// One value that differs between two editions.
struct TEditionChange {
    ChangeKind Kind;
    QString Name;  // the store's column (list_status for the list's stage)
    QString Shown; // as the user reads it: "срок", or the column's header in lower case
    QString From, To;
};
// What differs between the stored edition and the values read now (every value but the URL),
// and the stage the list shows now when both it and the stored one are known.
QList<TEditionChange> CompareEditions(const TEdition &stored, const NoticeRecord &read,
                                      const ListEntryFacts &listed);

// A list date (yyyy-MM-dd) the store may trust: none past tomorrow (a mistyped year on the
// portal, 2099, would otherwise stop every later date from counting as news).
// today: the calendar's (an invalid date: the real today).
QString TrustedListDate(const QString &date, const QDate &today = QDate());

// What a run may do with a notice it is about to ask the portal for.
enum class ClaimResult {
    Won,              // this run collects it
    Collected,        // some run collected it already
    ClaimedElsewhere, // a run elsewhere (another machine or program folder) is collecting it
};

// Used from one thread only: the thread that calls Open (a Qt SQL connection belongs to it).
class TNoticeStore {
  public:
    TNoticeStore();
    TNoticeStore(const TNoticeStore &) = delete;
    TNoticeStore &operator=(const TNoticeStore &) = delete;
    ~TNoticeStore();

    // Opens the store, creating or migrating it. A store created where seen.sqlite lies beside
    // it takes that file's notices in, in the creating transaction. Every method here throws
    // RunError naming the file.
    void Open(const QString &path);
    // The same for a store on a server (location.OnServer()), where messages name host and port:
    // no seen.sqlite is taken in. A location without a server opens its LocalPath.
    void Open(const TStoreLocation &location);
    // Commits what Record gathered and closes. Never throws: what could not be committed is lost
    // with the transaction.
    void Close();
    bool IsOpen() const { return m_open; }
    // The run's stop, asked while a statement waits on a server: a stop cuts it short. Any
    // thread may call stopRequested.
    void SetStopCheck(std::function<bool()> stopRequested) {
        m_db.SetStopCheck(std::move(stopRequested));
    }
    // The last failure came from a stop (SetStopCheck), not from the store.
    bool StoppedByRequest() const { return m_db.StoppedByRequest(); }
    // On a server, where runs of other machines record too.
    bool Shared() const { return m_shared; }
    QString Path() const { return m_path; }
    // The notices taken from seen.sqlite when this Open created the store.
    int Migrated() const { return m_migrated; }

    std::optional<StoredNotice> Find(const QString &url) const;
    // Whether the store knows the notice and recognised it: only-new skips those. listUpdated,
    // when given, gets the latest edition date the result list showed for it (empty: none).
    bool KnowsRecognised(const QString &url, QString *listUpdated = nullptr);
    // Keeps a later list date of a notice that is not fetched again.
    void NoteListUpdated(const QString &url, const QString &updated);

    // A new notice gets every value, first and last seen now, its phrase, run and file. A known
    // one gets last seen now, its phrase (once) and the list's facts; its
    // values are replaced when they are empty (a notice from seen.sqlite) or were not
    // recognised. Recognised values that differ from the stored ones (the URL aside), or a stage
    // the list shows differently, make a new edition: the values become the notice's, what
    // changed is noted, the editions are kept (the first with the second), and a notice the
    // user had opened is new again (a hidden one stays hidden).
    RecordOutcome Record(const NoticeRecord &row, const QString &url, const QString &phrase,
                         bool recognised, const QString &run, const QString &file,
                         const QDateTime &when = QDateTime::currentDateTime(),
                         const ListEntryFacts &listed = {});
    // Claims the notice for the run StartRun noted, before its page is asked for: at most one
    // run at a time collects a notice, whichever machine it runs on. Committed at once. A claim
    // goes when its run ends (EndRun); one that a killed run left is taken over by the next run
    // of the same place, or by any run once it has not been renewed for ClaimLifetimeSeconds
    // (a run renews its claims every ClaimRefreshSeconds while it claims). Without StartRun, only
    // tells whether the notice was collected.
    ClaimResult Claim(const QString &url);

    // Commits what Record gathered. Records are gathered in one transaction and committed here
    // and, at the latest, by the first Record a second after the last commit.
    void Commit();
    // Tries a write that it takes back: a store that can be read but not written (a read-only
    // file, another program's lock) throws.
    void CheckWritable();

    // The run that writes file starts (committed at once), and has recorded every row it wrote
    // (committed with what Record gathered).
    void StartRun(const QString &run, const QString &file,
                  const QDateTime &when = QDateTime::currentDateTime());
    // Ending also gives up the run's claims: a notice it claimed but did not record (its page
    // failed, or was not read as a notice) is for the next run to collect.
    void EndRun(const QString &file);
    // Records the rows of the result files of this place's runs that never ended that the store
    // has not got (with no phrase), marks those runs ended and drops their claims. Only a run that
    // holds the program folder may call it: the file of a run under way is no leftover.
    RecoveredRows RecoverUnendedRuns();
    // The notices the killed runs were the first to write become the first of the run StartRun
    // noted, so that its mail lists them (a killed run mailed nothing). Committed with what
    // Record gathers.
    void AdoptRuns(const QList<std::pair<QString, QString>> &runs, const QString &run);

    // The key of a notice URL: its path and query, without scheme, host, port and fragment.
    static QString Key(const QString &url);

  private:
    void OpenServer(const TStoreLocation &location);
    void OpenFile(const QString &path);
    // Takes the notices of seen.sqlite at seenPath into the store being created; their count.
    int TakeSeenStore(QSqlDatabase &store, const QString &seenPath);
    // The query, prepared from sql() on its first use: the text is made only then.
    TStoreQuery &Prepared(std::unique_ptr<TStoreQuery> &query, QString (*sql)());
    void Begin();
    void Exec(QSqlQuery &query);
    void Exec(TStoreQuery &query);
    // The find query on the notice's record (isValid), or finished when the store lacks it.
    TStoreQuery &Found(const QString &key);
    // A known notice, with find (Found) on its record.
    // Claim's steps: a new claim; an existing one this run may take over (none when it is gone).
    bool InsertClaim(const QString &key);
    std::optional<ClaimResult> TakeClaim(const QString &key);
    // The claims of this run, renewed now and then: a claim not renewed for ClaimLifetimeSeconds
    // belongs to a run that is dead (killed, its machine gone), and another run takes it over.
    void KeepClaimsAlive();
    QList<std::pair<QString, QString>> UnendedRuns();
    int RecoverRun(TStoreQuery &insert, const QString &file, const QString &run,
                   RecoveredRows &recovered);
    // What Record was given for a notice the store knows.
    struct TKnownRecord {
        QString Key;
        const NoticeRecord &Row;
        QString Phrase;
        bool Recognised;
        QString Run, File, Time;
        ListEntryFacts Listed;
    };
    // What the store holds of it.
    struct TKnownState {
        TEdition Stored;
        ListEntryFacts Listed; // the list's facts to keep: the latest date, the last stage
        QString Phrases, Changes, Note, FirstSeen;
        int Edition = 1;
        NoticeMark Mark = NoticeMark::New;
    };
    RecordOutcome RecordKnown(TStoreQuery &find, const TKnownRecord &known);
    void TakeValues(const TKnownRecord &known, const TKnownState &state);
    void Touch(const QString &key, const TKnownState &state);
    RecordOutcome NewEdition(const TKnownRecord &known, const TKnownState &state,
                             const QList<TEditionChange> &changes);
    void UpdateToEdition(const TKnownRecord &known, const TKnownState &state, int edition,
                         const QString &changes, const QString &note);

    static constexpr int ClaimRefreshSeconds = 60;
    static constexpr int ClaimLifetimeSeconds = 15 * 60;

    mutable TStoreConnection m_db; // a statement uses it, also to read
    QElapsedTimer m_claimsAlive;   // since this run's claims were last renewed
    QString m_path;                // as messages name the store
    QString m_place;               // host:folder of the runs that write through this store
    QString m_runFile;             // the file of the run StartRun noted
    bool m_open = false;
    bool m_shared = false; // on a server, with other machines' runs
    int m_migrated = 0;
    bool m_inTransaction = false;
    QElapsedTimer m_sinceCommit;
    QDateTime m_lastWhen; // the last time Record was given, and as stored
    QString m_lastTime;
    bool m_lastKnown = false; // the last notice Record was given was known
    // Prepared once per store: a statement prepared per notice costs more than its work.
    std::unique_ptr<TStoreQuery> m_find, m_known, m_insert, m_takeValues, m_touch, m_edition,
        m_newEdition, m_change, m_noteListed, m_claim, m_claimer, m_takeClaim, m_dropClaim,
        m_unview;
};

} // namespace foltrin
