#include "scraper/store/storeconnection.h"

#include <QAtomicInteger>
#include <QDir>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <libpq-fe.h>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <thread>

namespace foltrin {

namespace {

// Every connection's name comes from here: two owners never share one.
QAtomicInteger<quint64> g_nextConnection;

// The client library waits for an unreachable server as long as the system lets a connection
// attempt last (minutes); a run and the window would hang that long.
const QString DefaultConnectTimeout = QStringLiteral("connect_timeout=10");
const QString DefaultKeepalives =
    QStringLiteral("keepalives=1;keepalives_idle=30;keepalives_interval=10;keepalives_count=3");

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
    bool keepalivesGiven = false;
    for (const auto &[key, value] : QUrlQuery(parsed).queryItems(QUrl::FullyDecoded)) {
        if (!keyForm.match(key).hasMatch() || ReservedOption(key) || value.isEmpty() ||
            badValue.match(value).hasMatch())
            return QStringLiteral("параметр \"%1\" в адресе базы заявок не принимается").arg(key);
        timeoutGiven = timeoutGiven || key == u"connect_timeout";
        keepalivesGiven = keepalivesGiven || key.startsWith(u"keepalives");
        options << key + u'=' + value;
    }
    if (!timeoutGiven)
        options << DefaultConnectTimeout;
    // A server gone without a word (a cable, a machine switched off) is noticed in about a minute
    // instead of the system's two hours.
    if (!keepalivesGiven)
        options << DefaultKeepalives;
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

// Cuts a statement on the server short: Qt's driver waits for the server's answer without a
// bound, and a server that stops answering (a stopped process, a machine gone without a word)
// keeps its TCP connection, so neither the server's time-outs nor keepalives end the wait.
// Shutting the socket down does: the driver's wait fails at once.
struct TWatch {
    std::mutex Mutex;
    std::condition_variable Wake;
    int Socket = -1; // the rest under Mutex
    bool Ending = false;
    int Depth = 0; // TBusy scopes open, one inside another
    std::optional<std::chrono::steady_clock::time_point> BusySince;
    std::chrono::milliseconds Bound{0};
    std::function<bool()> StopRequested;
    std::atomic<bool> Stopped{false};
    std::thread Thread;

    void Cut() {
        if (Socket >= 0)
            ::shutdown(Socket, SHUT_RDWR);
    }
    void Run() {
        std::unique_lock lock(Mutex);
        while (!Ending) {
            Wake.wait_for(lock, std::chrono::milliseconds(100));
            if (Ending || !BusySince)
                continue;
            const bool stop = StopRequested && StopRequested();
            if (stop || std::chrono::steady_clock::now() - *BusySince > Bound) {
                Stopped = Stopped || stop;
                Cut();
                BusySince.reset();
            }
        }
    }
};

namespace {
// The socket of a connection Qt's PostgreSQL driver opened.
int ServerSocket(const QSqlDatabase &db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt 6 names a type as the compiler spells it, through the typedef: "pg_conn*". (Looking for
    // "PGconn*" alone found no socket, and the watch never cut a statement short.)
    const char *type = handle.isValid() ? handle.typeName() : nullptr;
    if (!type || (qstrcmp(type, "pg_conn*") != 0 && qstrcmp(type, "PGconn*") != 0))
        return -1;
    return PQsocket(*static_cast<PGconn *const *>(handle.constData()));
}

// The server's own bounds, for the statements of this session. A wait for a lock ends a tenth
// sooner than the statement: with both at once the server names the statement's time-out, and
// the user would not learn that another session held a row.
QString SetBounds(QSqlDatabase &db, int seconds) {
    const qint64 statementMs = qint64(seconds) * 1000;
    const std::pair<const char *, qint64> bounds[] = {{"statement_timeout", statementMs},
                                                      {"lock_timeout", statementMs * 9 / 10}};
    QSqlQuery query(db);
    for (const auto &[setting, ms] : bounds)
        if (!query.exec(QStringLiteral("SET %1 = %2").arg(QLatin1StringView(setting)).arg(ms)))
            return OneLine(SqlErrorReason(query.lastError()));
    return {};
}
} // namespace

TStoreConnection::TBusy::TBusy(const TStoreConnection &connection)
    : m_watch(connection.m_watch.get()) {
    if (!m_watch)
        return;
    const std::lock_guard lock(m_watch->Mutex);
    ++m_watch->Depth;
    m_watch->BusySince = std::chrono::steady_clock::now();
}

TStoreConnection::TBusy::~TBusy() {
    if (!m_watch)
        return;
    const std::lock_guard lock(m_watch->Mutex);
    // The scope around this one talks to the server again (say, a statement that goes): its
    // wait counts from now.
    if (--m_watch->Depth > 0)
        m_watch->BusySince = std::chrono::steady_clock::now();
    else
        m_watch->BusySince.reset();
}

bool TStoreConnection::StoppedByRequest() const {
    return m_watch && m_watch->Stopped;
}

void TStoreConnection::Interrupt() {
    const std::lock_guard guard(m_watchMutex);
    if (!m_watch)
        return;
    const std::lock_guard lock(m_watch->Mutex);
    m_watch->Cut();
}

void TStoreConnection::SetStopCheck(std::function<bool()> stopRequested) {
    m_stopRequested = std::move(stopRequested);
    if (m_watch) {
        const std::lock_guard lock(m_watch->Mutex);
        m_watch->StopRequested = m_stopRequested;
    }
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
    if (opened) {
        QSqlDatabase db = Database();
        failure = SetBounds(db, location.StatementSeconds);
        if (failure.isEmpty()) {
            StartWatch(ServerSocket(db), location.StatementSeconds);
            return true;
        }
        db = QSqlDatabase();
        Close();
    }
    if (error)
        *error = QStringLiteral("сервер %1: %2").arg(address.Shown(), OneLine(failure));
    return false;
}

void TStoreConnection::BeforeClose(const void *owner, std::function<void()> finalize) {
    m_beforeClose.emplace_back(owner, std::move(finalize));
}

void TStoreConnection::ForgetBeforeClose(const void *owner) {
    std::erase_if(m_beforeClose, [owner](const auto &entry) { return entry.first == owner; });
}

void TStoreConnection::StartWatch(int socket, int seconds) {
    auto watch = std::make_unique<TWatch>();
    watch->Socket = socket;
    // The server ends a statement at its bound and says why; the watch comes in only when the
    // server cannot say anything.
    watch->Bound = std::chrono::seconds(seconds) + std::chrono::seconds(5);
    watch->StopRequested = m_stopRequested;
    watch->Thread = std::thread([watch = watch.get()] { watch->Run(); });
    const std::lock_guard lock(m_watchMutex);
    m_watch = std::move(watch);
}

void TStoreConnection::StopWatch() {
    std::unique_ptr<TWatch> watch;
    {
        // Interrupt, from another thread, finds either the watch whole or none.
        const std::lock_guard lock(m_watchMutex);
        watch = std::move(m_watch);
    }
    if (!watch)
        return;
    {
        const std::lock_guard lock(watch->Mutex);
        watch->Ending = true;
        watch->Socket = -1;
    }
    watch->Wake.notify_all();
    watch->Thread.join();
}

void TStoreConnection::Close() {
    {
        // A statement on a server that goes says so to the server and waits for its answer.
        const TBusy busy(*this);
        // Each finalizer once, also when one of them makes or forgets another.
        for (auto pending = std::exchange(m_beforeClose, {}); !pending.empty();
             pending = std::exchange(m_beforeClose, {}))
            for (auto &[owner, finalize] : pending)
                finalize();
    }
    StopWatch();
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
