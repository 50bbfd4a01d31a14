#include "scraper/store/seenfilter.h"

#include <QDate>
#include <QRegularExpression>

namespace foltrin {

namespace {
TStoreLocation LocalStore(const QString &path) {
    TStoreLocation local;
    local.LocalPath = path;
    return local;
}

QString ShownDate(const QString &stored) {
    const QDate date = QDate::fromString(stored, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : stored;
}

// The server's messages come over several lines (a context, a code): a log line is one line.
QString OneLine(QString text) {
    static const QRegularExpression breaks(QStringLiteral("\\s*\\n\\s*"));
    return text.replace(breaks, QStringLiteral(" ")).trimmed();
}

RunError StoreNotOpen() {
    return RunError(QStringLiteral("База собранных заявок не открыта"));
}
} // namespace

TSeenFilter::TSeenFilter(const QString &path, bool onlyNew) : m_onlyNew(onlyNew) {
    Open(LocalStore(path));
}

TSeenFilter::TSeenFilter(const TStoreLocation &location, bool onlyNew,
                         std::function<bool()> stopRequested)
    : m_onlyNew(onlyNew), m_stopRequested(std::move(stopRequested)) {
    Open(location);
}

void TSeenFilter::Open(const TStoreLocation &location) {
    try {
        m_store.SetStopCheck(m_stopRequested);
        m_store.Open(location);
        m_location = location;
        TakeInKilledRuns();
        // A store we may read but not write would let an only-new run write the same notices
        // night after night.
        if (m_onlyNew)
            m_store.CheckWritable();
    } catch (const RunError &e) {
        m_store.Close();
        if (m_onlyNew)
            throw SeenStoreError(OneLine(e.Message()));
        if (location.OnServer()) {
            // Nothing asked for depends on the server: the notices are recorded here meanwhile.
            TStoreNote &note = Note(TStoreNote::FellBack);
            note.Store = location.LocalPath;
            note.Cause = OneLine(e.Message());
            Open(LocalStore(location.LocalPath));
            return;
        }
        TStoreNote &note = Note(TStoreNote::NotRecording);
        note.Store = location.LocalPath;
        note.Cause = e.Message();
    }
}

void TSeenFilter::TakeInKilledRuns() {
    const QString shown =
        m_location.OnServer() ? ShownStoreLocation(m_location) : m_location.LocalPath;
    if (const int migrated = m_store.Migrated(); migrated > 0) {
        TStoreNote &note = Note(TStoreNote::Migrated);
        note.Store = shown;
        note.Count = migrated;
    }
    const RecoveredRows recovered = m_store.RecoverUnendedRuns();
    m_killedRuns = recovered.Runs;
    if (recovered.Rows > 0) {
        TStoreNote &note = Note(TStoreNote::Recovered);
        note.Store = shown;
        note.Count = recovered.Rows;
        note.Files = recovered.Files;
    }
    for (const QString &file : recovered.Unreadable) {
        TStoreNote &note = Note(TStoreNote::UnreadableFile);
        note.Store = shown;
        note.Files = {file};
    }
}

void TSeenFilter::StartRun(const QString &run, const QString &resultFile) {
    m_run = run;
    m_resultFile = resultFile;
    if (!m_store.IsOpen())
        return;
    try {
        m_store.StartRun(run, resultFile);
        m_journal.Start(resultFile);
        m_store.AdoptRuns(m_killedRuns, run);
        for (const auto &[file, killed] : std::as_const(m_killedRuns))
            m_adoptedFiles << file;
    } catch (const RunError &e) {
        Fail(e.Message());
    }
}

bool TSeenFilter::Skip(const QString &url, const ListEntryFacts &listed) {
    if (!m_onlyNew)
        return false;
    const QString key = TNoticeStore::Key(url);
    bool known = m_writtenThisRun.contains(key);
    if (!known && !m_store.IsOpen()) {
        if (m_stopped)
            return false; // the run ends at its next look at the stop
        throw SeenStoreError(m_failure.isEmpty() ? StoreNotOpen().Message() : m_failure);
    }
    if (!known) {
        try {
            // A notice whose page was not read is collected again: the layout may be mended.
            QString stored;
            known = m_store.KnowsRecognised(url, &stored);
            if (known && Refetch(url, key, listed, stored))
                return false;
            // On a server a notice no run collected yet is claimed: one run at a time collects
            // it. A file has one run at a time anyway (the program folder's lock).
            if (!known && m_store.Shared())
                known = m_store.Claim(url) != ClaimResult::Won;
        } catch (const RunError &e) {
            Fail(e.Message());
        }
    }
    if (known)
        Note(TStoreNote::Skipped).Url = url;
    return known;
}

bool TSeenFilter::Refetch(const QString &url, const QString &key, const ListEntryFacts &listed,
                          const QString &stored) {
    const QString updated = TrustedListDate(listed.Updated);
    if (updated.isEmpty())
        return false;
    if (stored.isEmpty()) {
        // Known from before the store kept list dates: this date is the one to beat.
        m_store.NoteListUpdated(url, updated);
        return false;
    }
    if (updated <= stored)
        return false;
    m_refetched.insert(key);
    TStoreNote &note = Note(TStoreNote::Refetched);
    note.Url = url;
    note.ListedOn = ShownDate(updated);
    note.StoredOn = ShownDate(stored);
    return true;
}

void TSeenFilter::Written(const WrittenNotice &notice) {
    const QString key = TNoticeStore::Key(notice.Url);
    m_writtenThisRun.insert(key);
    if (m_refetched.contains(key))
        m_changed.insert(key);
    m_journal.Add(notice.Url, {notice.Row, notice.Phrase, notice.Recognised, notice.Listed});
    if (m_store.IsOpen())
        m_pending.append({notice.Row, notice.Url, notice.Phrase, notice.Recognised, notice.Listed});
    else if (notice.Recognised)
        ++m_notRecorded;
}

void TSeenFilter::Durable() {
    if (m_pending.isEmpty() || !m_store.IsOpen())
        return;
    try {
        // The rows reached the disk together: one time for them all.
        const QDateTime now = QDateTime::currentDateTime();
        for (const Pending &p : std::as_const(m_pending)) {
            const RecordOutcome recorded = m_store.Record(p.Row, p.Url, p.Phrase, p.Recognised,
                                                          m_run, m_resultFile, now, p.Listed);
            if (recorded.What != RecordOutcome::Changed)
                continue;
            m_changed.insert(TNoticeStore::Key(p.Url));
            TStoreNote &note = Note(TStoreNote::Changed);
            note.Url = p.Url;
            note.Edition = recorded.Edition;
            note.Changes = recorded.Changes;
        }
        m_store.Commit();
        m_pending.clear();
    } catch (const RunError &e) {
        Fail(e.Message());
    }
}

void TSeenFilter::Fail(const QString &message) {
    const bool stopped = m_store.StoppedByRequest();
    m_store.Close();
    // Whatever was not committed is lost with the transaction.
    for (const Pending &p : std::as_const(m_pending))
        m_notRecorded += p.Recognised ? 1 : 0;
    m_pending.clear();
    // A stop cut the statement short: the run ends anyway, and the next run takes the rows in
    // from its result file.
    m_stopped = stopped;
    if (stopped)
        return;
    m_failure = OneLine(message);
    if (m_onlyNew)
        throw SeenStoreError(m_failure);
    TStoreNote &note = Note(TStoreNote::Degraded);
    note.Cause = m_failure;
}

OutputResult TSeenFilter::Write(const WrittenNotice &notice) {
    Written(notice);
    return {};
}

OutputResult TSeenFilter::RowsDurable() {
    try {
        Durable();
    } catch (const SeenStoreError &e) {
        return {OutputResult::EndsRun, e.Message(), {}};
    }
    return {};
}

OutputResult TSeenFilter::Close() {
    // A run whose every row is recorded has ended for the store; one with rows that never got
    // there (its result file could not be made durable) is read again by the next run.
    if (m_store.IsOpen() && m_pending.isEmpty() && !m_resultFile.isEmpty()) {
        try {
            m_store.EndRun(m_resultFile);
            m_journal.Remove();
        } catch (const RunError &) {
            // The next run reads the file again and finds every row recorded.
        }
    }
    m_store.Close();
    return {};
}

} // namespace foltrin
