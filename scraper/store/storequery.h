#pragma once
// One prepared statement of the notice store, bound by position and read by column. On a SQLite
// file it goes straight to SQLite through the connection Qt SQL opened: Qt's own query names
// every positional value (":1", ":2", ...) and looks the name up, and hands every text to SQLite
// as UTF-16 to be turned into UTF-8 (and back when read), which was a quarter of what recording
// a notice cost. On a server it is Qt SQL's query. Either way it is used on the thread that
// opened the connection and goes before the connection closes. (Debian's Qt SQL driver uses the
// system's SQLite, the library uScraper links; with a Qt whose driver carries a copy of its own,
// the handle would belong to that copy: that is checked once, and files then go through Qt SQL
// too.)

#include "scraper/store/storeconnection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace foltrin {

class TStoreQuery {
  public:
    // Prepares sql on connection; Prepared() tells whether it could, LastError() why not. The
    // statement is finalized when the connection closes first (it is then no longer Prepared).
    TStoreQuery(TStoreConnection &connection, const QString &sql);
    ~TStoreQuery();
    TStoreQuery(const TStoreQuery &) = delete;
    TStoreQuery &operator=(const TStoreQuery &) = delete;

    bool Prepared() const { return m_prepared; }
    // The value of the placeholder at index (from 0) for the next Exec. A null QString, or a
    // null QVariant of any type, is SQL NULL (as in Qt SQL).
    void Bind(int index, const QString &value);
    void Bind(int index, const QVariant &value);
    // Runs the statement; a query is then before its first row.
    bool Exec();
    // The next row of a query; false at its end or on an error (LastError).
    bool Next();
    // On a row that Next gave.
    bool IsValid() const;
    QVariant Value(int column) const;
    bool IsNull(int column) const;
    // Rows the last Exec changed.
    int RowsAffected() const;
    // Ends reading before the last row: the statement holds nothing any more.
    void Finish();
    QSqlError LastError() const;

  private:
    // Lets go of the statement: the connection closes.
    void Release();
    // The statement's failure, said as Qt SQL says it, with SQLite's message and code.
    void Fail(const char *what);

    TStoreConnection *m_connection;
    bool m_prepared = false;
    // On a server:
    std::optional<QSqlQuery> m_query;
    // On a SQLite file:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    std::vector<QByteArray> m_texts; // the bound texts as UTF-8, kept until bound again
    bool m_stepped = false;          // stepped since the last reset
    bool m_rowAhead = false;         // Exec stepped onto the first row; Next gives it
    bool m_onRow = false;
    int m_changes = 0;
    QSqlError m_error;
};

} // namespace foltrin
