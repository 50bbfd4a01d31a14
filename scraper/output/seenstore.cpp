#include "scraper/output/seenstore.h"

#include "scraper/common/runerror.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace foltrin {

namespace {

QAtomicInteger<quint64> g_nextConnection;

QString Reason(const QSqlError &error) {
    const QString text = error.driverText().isEmpty() ? error.text() : error.driverText();
    return error.databaseText().isEmpty() ? text
                                          : text + QStringLiteral(": ") + error.databaseText();
}

RunError StoreError(const QString &path, const QSqlError &error) {
    return RunError(QStringLiteral("Ошибка базы собранных заявок ") + path + QStringLiteral(": ") +
                    Reason(error));
}

// A null QString would be bound as NULL.
QString NotNull(const QString &text) {
    return text.isNull() ? QStringLiteral("") : text;
}

// Times are stored as ISO 8601 text with the offset, so they sort and read back unambiguously.
QString StoredTime(const QDateTime &when) {
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

} // namespace

TSeenStore::TSeenStore()
    : m_connection(QStringLiteral("foltrin-seen-%1").arg(g_nextConnection.fetchAndAddRelaxed(1))) {}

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
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    const auto fail = [&](const QString &what, const QSqlError &error) {
        const RunError failure(QStringLiteral("Не удалось ") + what +
                               QStringLiteral(" базу собранных заявок ") + path +
                               QStringLiteral(": ") + Reason(error));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        return failure;
    };
    if (!db.open())
        throw fail(QStringLiteral("открыть"), db.lastError());
    // SQLite reads a file lazily: only the first statement finds out it is no database.
    // Write-ahead logging without a sync per notice: a run records thousands of notices, and what
    // was committed survives the program's end in any case.
    {
        QSqlQuery query(db);
        for (const QString &statement :
             {QStringLiteral("PRAGMA journal_mode=WAL"),
              QStringLiteral("PRAGMA synchronous=NORMAL"),
              QStringLiteral("CREATE TABLE IF NOT EXISTS seen_notices ("
                             "url_key TEXT PRIMARY KEY NOT NULL, number TEXT NOT NULL, "
                             "title TEXT NOT NULL, first_seen TEXT NOT NULL, "
                             "last_seen TEXT NOT NULL)"),
              QStringLiteral("SELECT count(*) FROM seen_notices")}) {
            if (!query.exec(statement)) {
                const QSqlError error = query.lastError();
                query = QSqlQuery();
                throw fail(QStringLiteral("прочитать"), error);
            }
        }
    }
    m_open = true;
}

void TSeenStore::Commit() {
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.commit())
        throw StoreError(m_path, db.lastError());
}

void TSeenStore::Close() {
    if (!QSqlDatabase::contains(m_connection))
        return;
    m_insert.reset();
    try {
        Commit();
    } catch (const RunError &) {
        // Closing never throws; what could not be committed is lost with the transaction.
    }
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
    m_open = false;
}

void TSeenStore::CheckWritable() {
    if (!m_open)
        throw RunError(QStringLiteral("База собранных заявок не открыта"));
    Commit();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        throw StoreError(m_path, db.lastError());
    QSqlQuery probe(db);
    const bool written =
        probe.exec(QStringLiteral("INSERT OR REPLACE INTO seen_notices (url_key, number, title, "
                                  "first_seen, last_seen) VALUES ('', '', '', '', '')"));
    const QSqlError error = probe.lastError();
    probe = QSqlQuery();
    db.rollback();
    if (!written)
        throw StoreError(m_path, error);
}

std::optional<TSeenNotice> TSeenStore::Find(const QString &url) const {
    if (!m_open)
        throw RunError(QStringLiteral("База собранных заявок не открыта"));
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral(
        "SELECT number, title, first_seen, last_seen FROM seen_notices WHERE url_key = ?"));
    query.addBindValue(Key(url));
    if (!query.exec())
        throw StoreError(m_path, query.lastError());
    if (!query.next())
        return std::nullopt;
    return TSeenNotice{query.value(0).toString(), query.value(1).toString(),
                       QDateTime::fromString(query.value(2).toString(), Qt::ISODateWithMs),
                       QDateTime::fromString(query.value(3).toString(), Qt::ISODateWithMs)};
}

void TSeenStore::Record(const QString &url, const QString &number, const QString &title,
                        const QDateTime &when) {
    if (!m_open)
        throw RunError(QStringLiteral("База собранных заявок не открыта"));
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!m_inTransaction) {
        if (!db.transaction())
            throw StoreError(m_path, db.lastError());
        m_inTransaction = true;
        m_sinceCommit.start();
    }
    if (!m_insert) {
        m_insert = std::make_unique<QSqlQuery>(db);
        if (!m_insert->prepare(QStringLiteral(
                "INSERT INTO seen_notices (url_key, number, title, first_seen, last_seen) "
                "VALUES (?, ?, ?, ?, ?) ON CONFLICT(url_key) DO UPDATE SET number = "
                "excluded.number, title = excluded.title, last_seen = excluded.last_seen")))
            throw StoreError(m_path, m_insert->lastError());
    }
    QSqlQuery &query = *m_insert;
    const QString time = StoredTime(when);
    query.bindValue(0, Key(url));
    query.bindValue(1, NotNull(number));
    query.bindValue(2, NotNull(title));
    query.bindValue(3, time);
    query.bindValue(4, time);
    if (!query.exec())
        throw StoreError(m_path, query.lastError());
    if (m_sinceCommit.elapsed() >= 1000)
        Commit();
}

} // namespace foltrin