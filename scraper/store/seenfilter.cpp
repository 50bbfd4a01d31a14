#include "scraper/store/seenfilter.h"

#include <QDate>

namespace foltrin {

namespace {
TStoreLocation LocalStore(const QString &path) {
    TStoreLocation local;
    local.LocalPath = path;
    return local;
}
} // namespace

TSeenFilter::TSeenFilter(const QString &path, bool onlyNew) : m_onlyNew(onlyNew) {
    Open(LocalStore(path));
}

TSeenFilter::TSeenFilter(const TStoreLocation &location, bool onlyNew) : m_onlyNew(onlyNew) {
    Open(location);
}

void TSeenFilter::Open(const TStoreLocation &location) {
    const QString path = location.OnServer() ? ShownStoreLocation(location) : location.LocalPath;
    try {
        m_store.Open(location);
        m_location = location;
        if (const int migrated = m_store.Migrated(); migrated > 0)
            m_lines.append(QStringLiteral("В базу собранных заявок ") + path +
                           QStringLiteral(" перенесены заявки из seen.sqlite: %1").arg(migrated));
        const RecoveredRows recovered = m_store.RecoverUnendedRuns();
        if (recovered.Rows > 0)
            m_lines.append(QStringLiteral("В базу собранных заявок добавлены строки прерванных "
                                          "запусков: %1 (из файлов %2)")
                               .arg(recovered.Rows)
                               .arg(recovered.Files.join(QStringLiteral(", "))));
        for (const QString &file : recovered.Unreadable)
            m_lines.append(QStringLiteral("Внимание: файл прерванного запуска ") + file +
                           QStringLiteral(" не читается, его строки в базу собранных заявок не "
                                          "добавлены"));
        // A store we may read but not write would let an only-new run write the same notices
        // night after night.
        if (m_onlyNew)
            m_store.CheckWritable();
    } catch (const RunError &e) {
        m_store.Close();
        if (m_onlyNew)
            throw SeenStoreError(e.Message());
        if (location.OnServer()) {
            // Nothing asked for depends on the server: the notices are recorded here meanwhile.
            m_lines.append(QStringLiteral("Внимание: ") + e.Message() +
                           QStringLiteral(". Собранные заявки отмечаются в локальной базе ") +
                           location.LocalPath);
            Open(LocalStore(location.LocalPath));
            return;
        }
        m_lines.append(QStringLiteral("Внимание: ") + e.Message() +
                       QStringLiteral(". Собранные заявки в ней не отмечаются"));
    }
}

void TSeenFilter::StartRun(const QString &run, const QString &resultFile) {
    m_run = run;
    m_resultFile = resultFile;
    if (!m_store.IsOpen())
        return;
    try {
        m_store.StartRun(run, resultFile);
    } catch (const RunError &e) {
        Fail(e.Message());
    }
}

namespace {
QString ShownDate(const QString &stored) {
    const QDate date = QDate::fromString(stored, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : stored;
}
} // namespace

bool TSeenFilter::Skip(const QString &url, const ListEntryFacts &listed) {
    if (!m_onlyNew)
        return false;
    const QString key = TNoticeStore::Key(url);
    bool known = m_writtenThisRun.contains(key);
    if (!known) {
        try {
            // A notice whose page was not read is collected again: the layout may be mended.
            QString stored;
            known = m_store.KnowsRecognised(url, &stored);
            if (known && !listed.Updated.isEmpty()) {
                if (stored.isEmpty()) {
                    // Known from before the store kept list dates: this date is the one to beat.
                    m_store.NoteListUpdated(url, listed.Updated);
                } else if (listed.Updated > stored) {
                    m_refetched.insert(key);
                    m_lines.append(QStringLiteral("Заявка обновлена на портале %1 (в базе от %2), "
                                                  "собираем её заново: ")
                                       .arg(ShownDate(listed.Updated), ShownDate(stored)) +
                                   url);
                    return false;
                }
            }
            // On a server a notice no run collected yet is claimed: one run at a time collects
            // it. A file has one run at a time anyway (the program folder's lock).
            if (!known && m_store.Shared())
                known = m_store.Claim(url) != ClaimResult::Won;
        } catch (const RunError &e) {
            Fail(e.Message());
        }
    }
    if (known)
        m_lines.append(QStringLiteral("Пропускаем уже собранную заявку: ") + url);
    return known;
}

void TSeenFilter::Written(const WrittenNotice &notice) {
    const QString key = TNoticeStore::Key(notice.Url);
    m_writtenThisRun.insert(key);
    if (m_refetched.contains(key))
        m_changed.insert(key);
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
            if (recorded.What == RecordOutcome::Changed) {
                m_changed.insert(TNoticeStore::Key(p.Url));
                m_lines.append(QStringLiteral("Заявка изменилась (%1), в базе редакция %2: ")
                                   .arg(ChangeWords(recorded.Changes.join(u',')))
                                   .arg(recorded.Edition) +
                               p.Url);
            }
        }
        m_store.Commit();
        m_pending.clear();
    } catch (const RunError &e) {
        Fail(e.Message());
    }
}

void TSeenFilter::Fail(const QString &message) {
    m_store.Close();
    // Whatever was not committed is lost with the transaction.
    for (const Pending &p : std::as_const(m_pending))
        m_notRecorded += p.Recognised ? 1 : 0;
    m_pending.clear();
    if (m_onlyNew)
        throw SeenStoreError(message);
    m_lines.append(QStringLiteral("Внимание: ") + message +
                   QStringLiteral(". Дальше собранные заявки в базе не отмечаются"));
}

OutputResult TSeenFilter::Write(const WrittenNotice &notice) {
    Written(notice);
    return {};
}

OutputResult TSeenFilter::RowsDurable() {
    OutputResult result;
    try {
        Durable();
    } catch (const SeenStoreError &e) {
        result = {OutputResult::EndsRun, e.Message(), {}};
    }
    result.Warnings = TakeLines();
    return result;
}

OutputResult TSeenFilter::Close() {
    // A run whose every row is recorded has ended for the store; one with rows that never got
    // there (its result file could not be made durable) is read again by the next run.
    if (m_store.IsOpen() && m_pending.isEmpty() && !m_resultFile.isEmpty()) {
        try {
            m_store.EndRun(m_resultFile);
        } catch (const RunError &) {
            // The next run reads the file again and finds every row recorded.
        }
    }
    m_store.Close();
    return {};
}

} // namespace foltrin
