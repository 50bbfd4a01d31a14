/*
 * Keeps a run from writing a notice twice and passes notices to the seen store only after their
 * rows are on disk. Write puts the notice's key into this run's set and queues recognised notices;
 * RowsDurable hands the queue to the store and commits it. Skip asks the set first, then the
 * store. When the store fails during the run, Fail closes it and either throws or leaves a warning
 * line.
 */
#include "scraper/output/seenfilter.h"

namespace foltrin {

TSeenFilter::TSeenFilter(const QString &path, bool onlyNew) : m_onlyNew(onlyNew) {
    try {
        m_store.Open(path);
        // A store we may read but not write would let an only-new run write the same notices
        // night after night.
        if (m_onlyNew)
            m_store.CheckWritable();
    } catch (const RunError &e) {
        m_store.Close();
        if (m_onlyNew)
            throw SeenStoreError(e.Message());
        m_lines.append(QStringLiteral("Внимание: ") + e.Message() +
                       QStringLiteral(". Собранные заявки в ней не отмечаются"));
    }
}

bool TSeenFilter::Skip(const QString &url) {
    if (!m_onlyNew)
        return false;
    // A notice still waiting in m_pending is not in the store yet, so the store alone would let a
    // second phrase write it again.
    bool known = m_writtenThisRun.contains(TSeenStore::Key(url));
    if (!known) {
        try {
            known = m_store.Contains(url);
        } catch (const RunError &e) {
            Fail(e.Message());
        }
    }
    if (known)
        m_lines.append(QStringLiteral("Пропускаем уже собранную заявку: ") + url);
    return known;
}

void TSeenFilter::Written(const QString &url, const QString &number, const QString &title,
                          bool remember) {
    m_writtenThisRun.insert(TSeenStore::Key(url));
    if (!remember)
        return;
    if (m_store.IsOpen())
        m_pending.append({url, number, title});
    else
        ++m_notRecorded;
}

void TSeenFilter::Durable() {
    if (m_pending.isEmpty() || !m_store.IsOpen())
        return;
    try {
        for (const Pending &p : std::as_const(m_pending))
            m_store.Record(p.Url, p.Number, p.Title);
        m_store.Commit();
        // Cleared only after the commit: if the third of five records throws, all five are still
        // queued and Fail adds 5 to m_notRecorded.
        m_pending.clear();
    } catch (const RunError &e) {
        Fail(e.Message());
    }
}

void TSeenFilter::Fail(const QString &message) {
    // Once closed, IsOpen() is false, so Written counts later notices instead of queueing them.
    m_store.Close();
    // Whatever was not committed is lost with the transaction.
    m_notRecorded += int(m_pending.size());
    m_pending.clear();
    if (m_onlyNew)
        throw SeenStoreError(message);
    m_lines.append(QStringLiteral("Внимание: ") + message +
                   QStringLiteral(". Дальше собранные заявки в базе не отмечаются"));
}

OutputResult TSeenFilter::Write(const WrittenNotice &notice) {
    Written(notice.Url, notice.Row[NoticeColumn::Number], notice.Row[NoticeColumn::Title],
            notice.Recognised);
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
    m_store.Close();
    return {};
}

} // namespace foltrin
