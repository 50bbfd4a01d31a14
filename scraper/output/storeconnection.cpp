#include "scraper/output/storeconnection.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace foltrin {

namespace {

// The client library waits for an unreachable server as long as the system lets a connection
// attempt last (minutes); a run and the window would hang that long.
const QString DefaultConnectTimeout = QStringLiteral("connect_timeout=10");

// Keys the URL itself sets, or that would put a secret into it.
bool ReservedOption(const QString &key) {
    static const QStringList reserved{QStringLiteral("password"), QStringLiteral("passfile"),
                                      QStringLiteral("host"),     QStringLiteral("hostaddr"),
                                      QStringLiteral("port"),     QStringLiteral("dbname"),
                                      QStringLiteral("user"),     QStringLiteral("service")};
    return reserved.contains(key);
}

// One line: the server's messages come over several, indented.
QString OneLine(QString text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.replace(blanks, QStringLiteral(" ")).trimmed();
}

} // namespace

QString ParseServerUrl(const QString &url, TServerAddress &address) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != u"postgresql" && scheme != u"postgres"))
        return QStringLiteral("адрес базы заявок должен иметь вид "
                              "postgresql://пользователь@сервер:порт/база");
    if (!parsed.password().isEmpty())
        return QStringLiteral("адрес базы заявок не должен содержать пароль: задайте его в "
                              "FOLTRIN_STORE_PASSWORD или [store] password= файла settings.ini");
    address = {};
    address.Host = parsed.host();
    if (address.Host.isEmpty())
        return QStringLiteral("в адресе базы заявок нет сервера");
    address.Port = parsed.port(5432);
    address.Database = parsed.path().mid(1);
    if (address.Database.isEmpty() || address.Database.contains(u'/'))
        return QStringLiteral("в адресе базы заявок нет имени базы (…/база)");
    address.User = parsed.userName();
    // Each option becomes "key=value" of the client library's connection string, space-separated:
    // a value with a blank or a quote would start an option of its own.
    static const QRegularExpression keyForm(QStringLiteral("^[a-z_]+$"));
    static const QRegularExpression badValue(QStringLiteral("[\\s;'\"\\\\]"));
    QStringList options;
    bool timeoutGiven = false;
    for (const auto &[key, value] : QUrlQuery(parsed).queryItems(QUrl::FullyDecoded)) {
        if (!keyForm.match(key).hasMatch() || ReservedOption(key) || value.isEmpty() ||
            badValue.match(value).hasMatch())
            return QStringLiteral("параметр \"%1\" в адресе базы заявок не принимается").arg(key);
        timeoutGiven = timeoutGiven || key == u"connect_timeout";
        options << key + u'=' + value;
    }
    if (!timeoutGiven)
        options << DefaultConnectTimeout;
    address.Options = options.join(u';');
    return {};
}

QString ShownStoreLocation(const TStoreLocation &location) {
    if (!location.OnServer())
        return QDir::toNativeSeparators(location.LocalPath);
    TServerAddress address;
    if (!ParseServerUrl(location.Url, address).isEmpty())
        return QStringLiteral("(неверный адрес)");
    return address.Shown() + u'/' + address.Database;
}

bool OpenServerConnection(const QString &connection, const TStoreLocation &location,
                          QString *error) {
    TServerAddress address;
    if (const QString bad = ParseServerUrl(location.Url, address); !bad.isEmpty()) {
        if (error)
            *error = bad;
        return false;
    }
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        if (!db.isValid()) {
            failure = QStringLiteral("нет драйвера PostgreSQL для Qt (пакет libqt6sql6-psql)");
        } else {
            db.setHostName(address.Host);
            db.setPort(address.Port);
            db.setDatabaseName(address.Database);
            db.setUserName(address.User);
            db.setPassword(location.Password);
            db.setConnectOptions(address.Options);
            if (db.open())
                return true;
            failure = OneLine(SqlErrorReason(db.lastError()));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (error)
        *error = QStringLiteral("сервер %1: %2").arg(address.Shown(), failure);
    return false;
}

int MigrateStore(QSqlDatabase &db, QString *error, const FillNewStore &fill) {
    if (!IsServerConnection(db))
        return MigrateNoticeStore(db, error, fill);
    // A lock of the session, not of the transaction: MigrateNoticeStore opens its own.
    const qint64 lockKey = 0x466f6c7472696e; // "Foltrin"
    const auto lock = [&](const QString &sql, QString *lockError) {
        QSqlQuery query(db);
        query.prepare(sql);
        query.addBindValue(lockKey);
        if (query.exec())
            return true;
        if (lockError)
            *lockError = OneLine(SqlErrorReason(query.lastError()));
        return false;
    };
    if (!lock(QStringLiteral("SELECT pg_advisory_lock(?)"), error))
        return -1;
    const int found = MigrateNoticeStore(db, error, fill);
    // The server lets the lock go with the session in any case.
    lock(QStringLiteral("SELECT pg_advisory_unlock(?)"), nullptr);
    return found;
}

bool IsServerConnection(const QSqlDatabase &db) {
    return db.driverName() == u"QPSQL";
}

} // namespace foltrin
