/*
 * Looks up notices in the seen_notices table of an SQLite file, one by its URL or all of them in
 * key order. Open has to succeed before Find or Notices, which otherwise throw, as they do when a
 * query fails.
 */
#include "scraper/store/seenstore.h"

#include "scraper/common/runerror.h"
#include "scraper/store/noticeschema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace foltrin {

TSeenStore::TSeenStore() = default;

TSeenStore::~TSeenStore() {
    Close();
}

QString TSeenStore::Key(const QString &url) {
    const QUrl parsed(url);
    return QString::fromUtf8(
        parsed.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment));
}

void TSeenStore::Open(const QString &path) {
    Close();
    m_path = path;
    // Closes the connection and hands back the exception for the caller to throw; m_open is still
    // false then.
    const auto fail = [&](const QString &what, const QString &reason) {
        m_db.Close();
        return StoreOpenError(what, path, reason);
    };
    if (QString reason; !m_db.OpenFile(path, QStringLiteral("QSQLITE_OPEN_READONLY"), &reason))
        throw fail(QStringLiteral("открыть"), reason);
    // SQLite reads a file lazily: only the first statement finds out it is no database.
    QString failure;
    {
        // The query has to be gone before fail closes the connection, as Qt cannot cleanly remove
        // one that a query still uses; hence the block, and the reason copied out of it.
        QSqlQuery query(m_db.Database());
        if (!query.exec(QStringLiteral("SELECT count(*) FROM seen_notices")))
            failure = SqlErrorReason(query.lastError());
    }
    if (!failure.isEmpty())
        throw fail(QStringLiteral("прочитать"), failure);
    m_open = true;
}

void TSeenStore::Close() {
    m_db.Close();
    m_open = false;
}

std::optional<TSeenNotice> TSeenStore::Find(const QString &url) const {
    if (!m_open)
        throw RunError(QStringLiteral("База собранных заявок не открыта"));
    QSqlQuery query(m_db.Database());
    query.prepare(QStringLiteral(
        "SELECT number, title, first_seen, last_seen FROM seen_notices WHERE url_key = ?"));
    query.addBindValue(Key(url));
    if (!query.exec())
        throw NoticeStoreError(m_path, query.lastError());
    if (!query.next())
        return std::nullopt;
    // Times that are not ISO 8601 text come back as invalid QDateTime values, not as an error.
    return TSeenNotice{query.value(0).toString(), query.value(1).toString(),
                       QDateTime::fromString(query.value(2).toString(), Qt::ISODateWithMs),
                       QDateTime::fromString(query.value(3).toString(), Qt::ISODateWithMs)};
}

QList<TSeenRow> TSeenStore::Notices() const {
    if (!m_open)
        throw RunError(QStringLiteral("База собранных заявок не открыта"));
    QSqlQuery query(m_db.Database());
    // The rows are walked once, so Qt need not cache them for going back.
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT url_key, number, title, first_seen, last_seen "
                                   "FROM seen_notices ORDER BY url_key")))
        throw NoticeStoreError(m_path, query.lastError());
    QList<TSeenRow> rows;
    while (query.next())
        rows.append({query.value(0).toString(), query.value(1).toString(),
                     query.value(2).toString(), query.value(3).toString(),
                     query.value(4).toString()});
    // next() returns false at the end and on an error alike; without this check a list broken off
    // halfway would pass for the whole table.
    if (query.lastError().isValid())
        throw NoticeStoreError(m_path, query.lastError());
    return rows;
}

} // namespace foltrin
