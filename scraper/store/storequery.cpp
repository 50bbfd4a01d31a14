/*
 * Runs one prepared statement through either of two back ends, picked once in the constructor:
 * direct SQLite calls when the connection yields a usable handle, otherwise a QSqlQuery in
 * m_query. Binding, running and reading branch on whether m_query is set. On the direct path Exec
 * already takes the first step, and m_stepped, m_rowAhead and m_onRow record where reading stands.
 * Finish puts the statement back at rest for another round; Release drops either back end.
 */
#include "scraper/store/storequery.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlQuery>
#include <sqlite3.h>

namespace foltrin {

namespace {
// Whether the SQLite behind Qt's driver is the one this program links: a driver built with a
// copy of its own hands out handles our calls must not touch. Asked once, of the first file.
bool SameSqlite(const QSqlDatabase &db) {
    static const bool same = [&db] {
        QSqlQuery query(db);
        return query.exec(QStringLiteral("SELECT sqlite_source_id()")) && query.next() &&
               query.value(0).toString() == QString::fromUtf8(sqlite3_sourceid());
    }();
    return same;
}

// The connection's SQLite handle when Qt SQL's SQLite driver opened it with our SQLite, else none.
sqlite3 *SqliteHandle(const QSqlDatabase &db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The type name is compared before SameSqlite runs, so its SQLite-only query never reaches
    // another kind of server.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0 || !SameSqlite(db))
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}
} // namespace

TStoreQuery::TStoreQuery(TStoreConnection &connection, const QString &sql)
    : m_connection(&connection) {
    // Registered before anything is prepared, under the same key the destructor uses to take it
    // back.
    connection.BeforeClose(this, [this] { Release(); });
    const QSqlDatabase db = connection.Database();
    m_db = SqliteHandle(db);
    if (!m_db) {
        m_query.emplace(db);
        // Read once, front to back: a query that may scroll keeps a cache of 128 rows, made
        // and freed at every execution.
        m_query->setForwardOnly(true);
        m_prepared = m_query->prepare(sql);
        return;
    }
    const QByteArray text = sql.toUtf8();
    const int code = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()),
                                        SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
    if (code != SQLITE_OK) {
        Fail("Unable to execute statement");
        return;
    }
    // One buffer per placeholder, since SQLite is given pointers into these texts and not copies.
    m_texts.resize(size_t(sqlite3_bind_parameter_count(m_statement)));
    m_prepared = true;
}

// A null m_connection means the connection closed first and has already run Release.
TStoreQuery::~TStoreQuery() {
    if (m_connection)
        m_connection->ForgetBeforeClose(this);
    Release();
}

// May run twice, from the closing connection and then from the destructor: finalizing a null
// statement does nothing. Afterwards Exec fails with a connection error and Next returns false.
void TStoreQuery::Release() {
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_query.reset();
    m_db = nullptr;
    m_connection = nullptr;
    m_prepared = m_rowAhead = m_onRow = m_stepped = false;
}

void TStoreQuery::Bind(int index, const QString &value) {
    if (m_query) {
        m_query->bindValue(index, value);
        return;
    }
    if (!m_statement)
        return;
    Finish(); // values are bound to a statement at rest
    if (index < 0 || size_t(index) >= m_texts.size())
        return; // no such placeholder: Exec fails on the one left unbound, as in Qt SQL
    if (value.isNull()) {
        sqlite3_bind_null(m_statement, index + 1);
        return;
    }
    // SQLITE_STATIC makes SQLite keep this pointer, so the bytes must stay unchanged until the
    // next bind. An empty but non-null string is stored as empty text, not NULL.
    QByteArray &text = m_texts[size_t(index)];
    text = value.toUtf8();
    sqlite3_bind_text(m_statement, index + 1, text.constData(), int(text.size()), SQLITE_STATIC);
}

void TStoreQuery::Bind(int index, const QVariant &value) {
    if (m_query) {
        m_query->bindValue(index, value);
        return;
    }
    if (value.typeId() == QMetaType::QString)
        return Bind(index, value.isNull() ? QString() : value.toString());
    if (!m_statement)
        return;
    Finish();
    if (value.isNull()) {
        sqlite3_bind_null(m_statement, index + 1);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(m_statement, index + 1, value.toDouble());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        sqlite3_bind_int64(m_statement, index + 1, value.toLongLong());
        break;
    default:
        // Other types go in as text: a QDate becomes ISO text such as 2024-05-07.
        Bind(index, value.toString());
    }
}

bool TStoreQuery::Exec() {
    if (m_query) {
        const TStoreConnection::TBusy busy(*m_connection);
        return m_query->exec();
    }
    if (!m_prepared) {
        m_error = QSqlError(QStringLiteral("Нет соединения с базой заявок"), QString(),
                            QSqlError::ConnectionError);
        return false;
    }
    // The reset keeps the bound values, so a repeated Exec needs only the changed ones bound
    // again.
    Finish();
    m_error = QSqlError(); // as Qt SQL's exec: the error, if any, is this run's
    m_stepped = true;
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW) {
        m_rowAhead = true;
        return true;
    }
    if (code == SQLITE_DONE) {
        // Taken only when the statement ends in this first step. A SELECT leaves SQLite's counter
        // as it was, so the number has meaning only after an INSERT, UPDATE or DELETE.
        m_changes = sqlite3_changes(m_db);
        Finish();
        return true;
    }
    // The message is read from the connection before Finish makes another SQLite call that could
    // replace it.
    Fail("Unable to fetch row");
    Finish();
    return false;
}

// With two rows, Exec steps onto the first, the first call here only hands it over, the second
// steps to the next, and the third meets the end and resets.
bool TStoreQuery::Next() {
    if (m_query)
        return m_query->next(); // a forward-only query of the server has its rows already
    if (m_rowAhead) {
        m_rowAhead = false;
        m_onRow = true;
        return true;
    }
    // Stepping a statement that was reset would run it again from the start, so a call after the
    // end stops here.
    if (!m_onRow)
        return false;
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code != SQLITE_DONE)
        Fail("Unable to fetch row");
    Finish();
    return false;
}

bool TStoreQuery::IsValid() const {
    return m_query ? m_query->isValid() : m_onRow;
}

// The type follows the value stored in this row, not the column's declaration. Off a row or
// outside the columns the result is an invalid QVariant, while SQL NULL gives a null QString
// variant.
QVariant TStoreQuery::Value(int column) const {
    if (m_query)
        return m_query->value(column);
    if (!m_onRow || column < 0 || column >= sqlite3_column_count(m_statement))
        return {};
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(m_statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, column);
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    default: {
        // The text is asked for before its length, so that the byte count is that of the UTF-8
        // form; fromUtf8 copies it, as the next step may free it.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column));
    }
    }
}

bool TStoreQuery::IsNull(int column) const {
    if (m_query)
        return m_query->isNull(column);
    return !m_onRow || column < 0 || column >= sqlite3_column_count(m_statement) ||
           sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

int TStoreQuery::RowsAffected() const {
    return m_query ? m_query->numRowsAffected() : m_changes;
}

void TStoreQuery::Finish() {
    if (m_query) {
        m_query->finish();
        return;
    }
    m_rowAhead = m_onRow = false;
    // Only a stepped statement is reset, so a series of Bind calls after a run resets it once.
    if (m_stepped) {
        m_stepped = false;
        sqlite3_reset(m_statement);
    }
}

QSqlError TStoreQuery::LastError() const {
    return m_query ? m_query->lastError() : m_error;
}

void TStoreQuery::Fail(const char *what) {
    // Looked up in the translation context of Qt's own SQLite driver, so a loaded Qt translation
    // applies here too.
    m_error = QSqlError(QCoreApplication::translate("QSQLiteResult", what),
                        QString::fromUtf8(sqlite3_errmsg(m_db)), QSqlError::StatementError,
                        QString::number(sqlite3_extended_errcode(m_db)));
}

} // namespace foltrin
