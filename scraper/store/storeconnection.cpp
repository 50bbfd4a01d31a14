#include "scraper/store/storeconnection.h"

#include <QAtomicInteger>
#include <QDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

namespace foltrin {

namespace {

// Every connection's name comes from here: two owners never share one.
QAtomicInteger<quint64> g_nextConnection;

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

TStoreConnection::TStoreConnection()
    : m_name(QStringLiteral("foltrin-store-%1").arg(g_nextConnection.fetchAndAddRelaxed(1))) {}

TStoreConnection::~TStoreConnection() {
    Close();
}

QSqlDatabase TStoreConnection::Database() const {
    if (!m_open || QThread::currentThread() != m_thread)
        return {};
    return QSqlDatabase::database(m_name, false);
}

bool TStoreConnection::OpenAs(const QString &driver,
                              const std::function<void(QSqlDatabase &)> &setUp, QString *error) {
    Close();
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_name);
        if (!db.isValid()) {
            failure = driver == u"QPSQL"
                          ? QStringLiteral("нет драйвера PostgreSQL для Qt (пакет libqt6sql6-psql)")
                          : QStringLiteral("нет драйвера SQLite для Qt (пакет libqt6sql6-sqlite)");
        } else {
            setUp(db);
            if (db.open()) {
                m_open = true;
                m_thread = QThread::currentThread();
                return true;
            }
            failure = SqlErrorReason(db.lastError());
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_name);
    if (error)
        *error = failure;
    return false;
}

bool TStoreConnection::OpenFile(const QString &databaseName, const QString &options,
                                QString *error) {
    m_onServer = false;
    return OpenAs(
        QStringLiteral("QSQLITE"),
        [&](QSqlDatabase &db) {
            db.setDatabaseName(databaseName);
            db.setConnectOptions(options);
        },
        error);
}

bool TStoreConnection::OpenServer(const TStoreLocation &location, QString *error) {
    TServerAddress address;
    if (const QString bad = ParseServerUrl(location.Url, address); !bad.isEmpty()) {
        Close();
        if (error)
            *error = bad;
        return false;
    }
    m_onServer = true;
    QString failure;
    const bool opened = OpenAs(
        QStringLiteral("QPSQL"),
        [&](QSqlDatabase &db) {
            db.setHostName(address.Host);
            db.setPort(address.Port);
            db.setDatabaseName(address.Database);
            db.setUserName(address.User);
            db.setPassword(location.Password);
            db.setConnectOptions(address.Options);
        },
        &failure);
    if (!opened && error)
        *error = QStringLiteral("сервер %1: %2").arg(address.Shown(), OneLine(failure));
    return opened;
}

void TStoreConnection::BeforeClose(const void *owner, std::function<void()> finalize) {
    m_beforeClose.emplace_back(owner, std::move(finalize));
}

void TStoreConnection::ForgetBeforeClose(const void *owner) {
    std::erase_if(m_beforeClose, [owner](const auto &entry) { return entry.first == owner; });
}

void TStoreConnection::Close() {
    // Each finalizer once, also when one of them makes or forgets another.
    for (auto pending = std::exchange(m_beforeClose, {}); !pending.empty();
         pending = std::exchange(m_beforeClose, {}))
        for (auto &[owner, finalize] : pending)
            finalize();
    if (!m_open)
        return;
    m_open = false;
    if (QThread::currentThread() != m_thread)
        qWarning("foltrin: a store connection closed on a thread that did not open it");
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
    m_thread = nullptr;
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
