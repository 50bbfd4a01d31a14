#pragma once
// Where the notice store is: notices.sqlite in the program folder, or a database on a PostgreSQL
// server that a team shares, and the one owner of every connection to it. No other file adds or
// removes a Qt SQL connection.
//
// A server store is named by a URL, postgresql://user@host:port/dbname?sslmode=require; the
// options after "?" go to the client library as they are (sslmode, connect_timeout, ...). The
// password never is part of the URL: it comes apart, from the environment or settings.ini, and no
// message, log line or command line ever holds it.

#include "scraper/store/noticeschema.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QThread;

namespace foltrin {

struct TStoreLocation {
    QString Url;      // empty: the SQLite file LocalPath
    QString Password; // the server's; never said anywhere
    QString Person;   // whose marks the window reads and sets
    QString LocalPath;

    bool OnServer() const { return !Url.isEmpty(); }
};

// A server URL taken apart.
struct TServerAddress {
    QString Host;
    int Port = 5432;
    QString Database;
    QString User;
    QString Options; // "key=value;key=value" as Qt's PostgreSQL driver takes them

    // "host:port", for messages.
    QString Shown() const { return Host + u':' + QString::number(Port); }
};

// Empty when the URL is a server store's; otherwise why not (in Russian, without the URL's
// password, which the URL may not hold).
QString ParseServerUrl(const QString &url, TServerAddress &address);

// Where the store is, for messages: the file, or "host:port/dbname" of the server.
QString ShownStoreLocation(const TStoreLocation &location);

// The one owner of a connection to the store. Every piece that reads or writes the store (a run,
// the "Заявки" tab, the mail, --export, --store-check) holds one: it names its Qt SQL connection
// from one counter, remembers the thread that opened it, and closes only what it opened, after
// the statements made on it (a connection removed under a statement, or another owner's
// connection removed by name, crashes the next read).
class TStoreConnection {
  public:
    TStoreConnection();
    TStoreConnection(const TStoreConnection &) = delete;
    TStoreConnection &operator=(const TStoreConnection &) = delete;
    ~TStoreConnection();

    // A SQLite file: the name and options as Qt's SQLite driver takes them. False with error set
    // to the driver's reason when it cannot be opened.
    bool OpenFile(const QString &databaseName, const QString &options, QString *error);
    // The server of location (OnServer()). False with error naming host and port ("сервер
    // host:port: reason") when it cannot be reached.
    bool OpenServer(const TStoreLocation &location, QString *error);
    bool IsOpen() const { return m_open; }
    bool OnServer() const { return m_onServer; }
    // The connection, on the thread that opened it; an invalid one when closed or on another
    // thread (a Qt SQL connection belongs to its thread).
    QSqlDatabase Database() const;
    // Runs every finalizer given to BeforeClose, then closes and removes the connection. Also
    // what the destructor does; a closed connection may be opened again.
    void Close();

    // finalize runs before the connection closes (a statement, a model's query), once; owner is
    // the key ForgetBeforeClose takes when the statement goes first.
    void BeforeClose(const void *owner, std::function<void()> finalize);
    void ForgetBeforeClose(const void *owner);

  private:
    bool OpenAs(const QString &driver, const std::function<void(QSqlDatabase &)> &setUp,
                QString *error);

    QString m_name; // this owner's own, from one counter
    QThread *m_thread = nullptr;
    bool m_open = false;
    bool m_onServer = false;
    std::vector<std::pair<const void *, std::function<void()>>> m_beforeClose;
};

// MigrateNoticeStore (noticeschema.h), on a server one connection at a time: runs that start
// together on an empty database would all create the tables, and all but one fail.
int MigrateStore(QSqlDatabase &db, QString *error, const FillNewStore &fill = {});

// The connection is the server's (no SQLite file, no PRAGMA).
bool IsServerConnection(const QSqlDatabase &db);

} // namespace foltrin
