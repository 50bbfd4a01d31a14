/*
 * Decides per notice whether a run skips it, and records those it has written. Keys of this run's
 * notices are kept in memory beside the store, so Skip still recognises them after a failing store
 * has been closed by Drop.
 */
#include "scraper/seenfilter.h"

#include "scraper/runerror.h"

namespace foltrin {

TSeenFilter::TSeenFilter(const QString &path, bool onlyNew, AddLog addLog)
    : m_onlyNew(onlyNew), m_addLog(std::move(addLog)) {
    try {
        m_store.Open(path);
    } catch (const RunError &e) {
        if (m_onlyNew)
            throw;
        m_addLog(QStringLiteral("Внимание: ") + e.Message() +
                 QStringLiteral(". Собранные заявки в ней не отмечаются"));
    }
}

bool TSeenFilter::Skip(const QString &url) {
    if (!m_onlyNew)
        return false;
    bool known = m_writtenThisRun.contains(TSeenStore::Key(url));
    if (!known && m_store.IsOpen()) {
        try {
            // A failed lookup leaves known false, so the notice is collected rather than skipped.
            known = m_store.Contains(url);
        } catch (const RunError &e) {
            Drop(e.Message());
        }
    }
    if (known)
        m_addLog(QStringLiteral("Пропускаем уже собранную заявку: ") + url);
    return known;
}

void TSeenFilter::Written(const QString &url, const QString &number, const QString &title) {
    // Comes before the check for an open store, because Skip needs the key even when nothing is
    // recorded.
    m_writtenThisRun.insert(TSeenStore::Key(url));
    if (!m_store.IsOpen())
        return;
    try {
        m_store.Record(url, number, title);
    } catch (const RunError &e) {
        Drop(e.Message());
    }
}

void TSeenFilter::Drop(const QString &message) {
    m_store.Close();
    m_addLog(QStringLiteral("Внимание: ") + message +
             QStringLiteral(". Дальше собранные заявки в базе не отмечаются"));
}

} // namespace foltrin
