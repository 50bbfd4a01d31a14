#pragma once
// Where the notice store is: notices.sqlite in the program folder, or a database on a PostgreSQL
// server that a team shares. Every piece that opens the store (a run, the "Заявки" tab, --export,
// --store-check) opens its connection here.
//
// A server store is named by a URL, postgresql://user@host:port/dbname?sslmode=require; the
// options after "?" go to the client library as they are (sslmode, connect_timeout, ...). The
// password never is part of the URL: it comes apart, from the environment or settings.ini, and no
// message, log line or command line ever holds it.

#include "scraper/output/noticeschema.h"

#include <QSqlDatabase>
#include <QString>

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

// Opens the connection named connection to the server of location (OnServer()). On failure the
// connection is removed and error says why, naming host and port ("сервер host:port: reason").
// The SQLite file is opened by each reader in its own mode.
bool OpenServerConnection(const QString &connection, const TStoreLocation &location,
                          QString *error);

// MigrateNoticeStore (noticeschema.h), on a server one connection at a time: runs that start
// together on an empty database would all create the tables, and all but one fail.
int MigrateStore(QSqlDatabase &db, QString *error, const FillNewStore &fill = {});

// The connection is the server's (no SQLite file, no PRAGMA).
bool IsServerConnection(const QSqlDatabase &db);

} // namespace foltrin
