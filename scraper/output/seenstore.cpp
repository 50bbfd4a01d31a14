/*
 * Reads the seen-notices table of an SQLite file over a named Qt SQL connection. Open registers
 * the connection and sets m_open only after a query on the table has worked; Find and Notices
 * throw without it and fetch the connection by name for each call. Close unregisters the name, so
 * no handle or query is kept between calls.
 */
#include "scraper/output/seenstore.h"

#include "scraper/common/runerror.h"
#include "scraper/output/noticeschema.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace foltrin {

namespace {

// Qt keeps connections by name for the whole process, so each store takes its own number: two
// stores sharing a name would replace each other's connection.
QAtomicInteger<quint64> g_nextConnection;

} // namespace

TSeenStore::TSeenStore()
    : m_connection(QStringLiteral("foltrin-seen-%1").arg(g_nextConnection.fetchAndAddRelaxed(1))) {}

TSeenStore::~TSeenStore() {
    Close();
}

// URLs ending in /notice?id=7 and /notice?id=7#docs both give "/notice?id=7". The query is
// compared as written: the same parameters in another order make another key.
QString TSeenStore::Key(const QString &url) {
    const QUrl parsed(url);
    return QString::fromUtf8(
        parsed.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment));
}

void TSeenStore::Open(const QString &path) {
    Close();
    m_path = path;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    // Builds the error, then drops db before removeDatabase, because Qt wants no handle left on a
    // connection it removes.
    const auto fail = [&](const QString &what, const QSqlError &error) {
        const RunError failure(QStringLiteral("Не удалось ") + what +
                               QStringLiteral(" базу собранных заявок ") + path +
                               QStringLiteral(": ") + SqlErrorReason(error));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        return failure;
    };
    if (!db.open())
        throw fail(QStringLiteral("открыть"), db.lastError());
    // SQLite reads a file lazily: only the first statement finds out it is no database.
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT count(*) FROM seen_notices"))) {
            // The error is copied out first, since resetting the query loses it; the reset is
            // needed because the query would still hold the connection when fail removes it.
            const QSqlError error = query.lastError();
            query = QSqlQuery();
            throw fail(QStringLiteral("прочитать"), error);
        }
    }
    m_open = true;
}

void TSeenStore::Close() {
    if (!QSqlDatabase::contains(m_connection))
        return;
    // The handle is a temporary that is gone by the end of this statement, so none is left when
    // the connection is removed.
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
    m_open = false;
}

std::optional<TSeenNotice> TSeenStore::Find(const QString &url) const {
    if (!m_open)
        throw RunError(QStringLiteral("База собранных заявок не открыта"));
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral(
        "SELECT number, title, first_seen, last_seen FROM seen_notices WHERE url_key = ?"));
    query.addBindValue(Key(url));
    if (!query.exec())
        throw NoticeStoreError(m_path, query.lastError());
    if (!query.next())
        return std::nullopt;
    return TSeenNotice{query.value(0).toString(), query.value(1).toString(),
                       QDateTime::fromString(query.value(2).toString(), Qt::ISODateWithMs),
                       QDateTime::fromString(query.value(3).toString(), Qt::ISODateWithMs)};
}

QList<TSeenRow> TSeenStore::Notices() const {
    if (!m_open)
        throw RunError(QStringLiteral("База собранных заявок не открыта"));
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT url_key, number, title, first_seen, last_seen "
                                   "FROM seen_notices ORDER BY url_key")))
        throw NoticeStoreError(m_path, query.lastError());
    QList<TSeenRow> rows;
    while (query.next())
        rows.append({query.value(0).toString(), query.value(1).toString(),
                     query.value(2).toString(), query.value(3).toString(),
                     query.value(4).toString()});
    // next() returns false at the last row and on a read error alike; without this check a list
    // cut short would pass for the whole one.
    if (query.lastError().isValid())
        throw NoticeStoreError(m_path, query.lastError());
    return rows;
}

} // namespace foltrin
