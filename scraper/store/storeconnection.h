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
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QThread;

namespace foltrin {

struct TStoreLocation {
    QString Url;      // empty: the SQLite file LocalPath
    QString Password; // the server's; never said anywhere
    QString Person;   // whose marks the window reads and sets
    QString LocalPath;
    // On a server, no statement waits longer than this: the server cancels one that runs or
    // waits for a lock so long, and a server that stops answering altogether is given up on
    // shortly after.
    int StatementSeconds = 30;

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

struct TWatch;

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

    // Any thread: a statement on the server that waits now, or comes later, fails at once (the
    // connection's socket is shut down; only a new Open talks to the server again). Nothing for a
    // file.
    void Interrupt();
    // Any thread may be asked this, from the connection's watch: when it says yes while a
    // statement waits on the server, the statement is interrupted (a run that is stopped).
    void SetStopCheck(std::function<bool()> stopRequested);
    // The last statement was cut short: by the stop check (true), or by its time bound.
    bool StoppedByRequest() const;

    // Marks the owner's thread as waiting on the server for one statement, so that the watch
    // knows how long it has waited. Free on a file. Qt's driver waits for the server also when
    // it prepares a statement and when one goes (the server keeps prepared statements): a scope
    // around those holds one too. One inside another restarts the wait when it ends.
    class TBusy {
      public:
        explicit TBusy(const TStoreConnection &connection);
        ~TBusy();
        TBusy(const TBusy &) = delete;
        TBusy &operator=(const TBusy &) = delete;

      private:
        TWatch *m_watch;
    };

    // finalize runs before the connection closes (a statement, a model's query), once; owner is
    // the key ForgetBeforeClose takes when the statement goes first.
    void BeforeClose(const void *owner, std::function<void()> finalize);
    void ForgetBeforeClose(const void *owner);

  private:
    void StartWatch(int socket, int seconds);
    void StopWatch();
    bool OpenAs(const QString &driver, const std::function<void(QSqlDatabase &)> &setUp,
                QString *error);

    QString m_name; // this owner's own, from one counter
    QThread *m_thread = nullptr;
    bool m_open = false;
    bool m_onServer = false;
    std::vector<std::pair<const void *, std::function<void()>>> m_beforeClose;
    // On a server: the thread that cuts a statement short (storeconnection.cpp).
    // Set and reset by the owner's thread under m_watchMutex, which Interrupt takes too.
    std::unique_ptr<TWatch> m_watch;
    std::mutex m_watchMutex;
    std::function<bool()> m_stopRequested;
};

// MigrateNoticeStore (noticeschema.h), on a server one connection at a time: runs that start
// together on an empty database would all create the tables, and all but one fail.
int MigrateStore(QSqlDatabase &db, QString *error, const FillNewStore &fill = {});

// The connection is the server's (no SQLite file, no PRAGMA).
bool IsServerConnection(const QSqlDatabase &db);

} // namespace foltrin
