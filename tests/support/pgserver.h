#pragma once
// Test helper: a real PostgreSQL server of the test's own, on 127.0.0.1 and a free port, its data
// folder from initdb in a temporary folder, its socket there too, password (SCRAM) login for the
// one user "foltrin", and a database "foltrin" made for the store. The server program refuses to
// run as root, so under root (the tests' usual case) it runs as "nobody". Stopped and removed
// with the object; every wait is bounded.

#include "scraper/store/storeconnection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace foltrin::test {

class TPgServer {
  public:
    TPgServer() = default;
    TPgServer(const TPgServer &) = delete;
    TPgServer &operator=(const TPgServer &) = delete;
    ~TPgServer() { Stop(); }

    // The newest server installed (/usr/lib/postgresql/<version>/bin); empty when none is.
    static QString BinDir() {
        const QDir versions(QStringLiteral("/usr/lib/postgresql"));
        QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(found.begin(), found.end(),
                  [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        for (auto it = found.crbegin(); it != found.crend(); ++it) {
            const QString bin = versions.filePath(*it + QStringLiteral("/bin"));
            if (QFile::exists(bin + QStringLiteral("/initdb")))
                return bin;
        }
        return {};
    }

    // Creates the data folder, starts the server and makes the database; false with why set.
    bool Start(QString *why) {
        const auto failed = [&](const QString &text) {
            *why = text;
            return false;
        };
        if (BinDir().isEmpty())
            return failed(QStringLiteral("no PostgreSQL server under /usr/lib/postgresql "
                                         "(scripts/setup installs it)"));
        if (!m_dir.isValid())
            return failed(QStringLiteral("no temporary folder"));
        if (!HandOver(m_dir.path()))
            return failed(QStringLiteral("cannot give the temporary folder to nobody"));
        m_password = QString::number(QRandomGenerator::system()->generate64(), 36);
        // The password reaches initdb in a file only the server's user reads, never in a command
        // line.
        const QString passwordFile = m_dir.filePath(QStringLiteral("password"));
        {
            QFile file(passwordFile);
            if (!file.open(QIODevice::WriteOnly) || file.write(m_password.toUtf8()) < 0)
                return failed(QStringLiteral("cannot write the password file"));
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
        if (!HandOver(passwordFile))
            return failed(QStringLiteral("cannot give the password file to nobody"));
        QString output;
        const bool made =
            Run({QStringLiteral("initdb"), QStringLiteral("-D"), DataDir(), QStringLiteral("-U"),
                 User(), QStringLiteral("--pwfile=") + passwordFile,
                 QStringLiteral("--auth-local=scram-sha-256"),
                 QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"),
                 QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                 QStringLiteral("--no-sync")},
                120000, &output);
        QFile::remove(passwordFile);
        if (!made)
            return failed(QStringLiteral("initdb failed: ") + output);
        // A port free a moment ago may be taken by the time the server binds it: a few tries.
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = FreePort();
            if (m_port > 0 && Launch(&output))
                return CreateDatabase(Database(), why);
        }
        return failed(QStringLiteral("the server did not start: ") + output + u'\n' + ServerLog());
    }

    // Stops the server (the data folder stays until the object goes); harmless when stopped.
    void Stop() {
        if (!m_running)
            return;
        m_running = false;
        Run({QStringLiteral("pg_ctl"), QStringLiteral("-D"), DataDir(), QStringLiteral("-m"),
             QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-t"),
             QStringLiteral("30"), QStringLiteral("stop")},
            40000, nullptr);
    }
    // Starts it again on the same port.
    bool Resume(QString *why) {
        QString output;
        if (Launch(&output))
            return true;
        *why = output;
        return false;
    }

    // Sends sig to every process of the server: the postmaster first, so that it starts no
    // more, then each it started (the backends, the background workers). SIGSTOP leaves the
    // server as a hung machine would: its connections open, no answer on them. False when the
    // server's processes cannot be found or signalled.
    bool Signal(int sig) const {
        const pid_t postmaster = PostmasterPid();
        if (postmaster <= 0 || ::kill(postmaster, sig) != 0)
            return false;
        bool all = true;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            const pid_t pid = pid_t(entry.toInt(&isPid));
            QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
            if (!isPid || !stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold blanks and parentheses.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toInt() == postmaster)
                all = ::kill(pid, sig) == 0 && all;
        }
        return all;
    }

    int Port() const { return m_port; }
    static QString User() { return QStringLiteral("foltrin"); }
    static QString Database() { return QStringLiteral("foltrin"); }
    QString Password() const { return m_password; }
    QString Url(const QString &database = Database()) const {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
            .arg(User())
            .arg(m_port)
            .arg(database);
    }
    QString ServerLog() const {
        QFile log(m_dir.filePath(QStringLiteral("server.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // A database of its own for a test (name: letters, digits and "_").
    bool CreateDatabase(const QString &name, QString *why) {
        TStoreConnection admin;
        if (!Connect(admin, why, QStringLiteral("postgres"))) {
            *why = QStringLiteral("cannot log in: ") + *why;
            return false;
        }
        QSqlQuery query(admin.Database());
        if (query.exec(QStringLiteral("CREATE DATABASE ") + name))
            return true;
        *why = query.lastError().text();
        return false;
    }

    // A connection of the test's own to a database of the server.
    bool Connect(TStoreConnection &connection, QString *why,
                 const QString &database = Database()) const {
        TStoreLocation location;
        location.Url = Url(database);
        location.Password = m_password;
        return connection.OpenServer(location, why);
    }

  private:
    QString DataDir() const { return m_dir.filePath(QStringLiteral("data")); }

    // The first line of the server's postmaster.pid; 0 when it is not running.
    pid_t PostmasterPid() const {
        QFile file(DataDir() + QStringLiteral("/postmaster.pid"));
        if (!m_running || !file.open(QIODevice::ReadOnly))
            return 0;
        return pid_t(file.readLine().trimmed().toInt());
    }

    static bool AsRoot() { return ::geteuid() == 0; }

    static bool HandOver(const QString &path) {
        if (!AsRoot())
            return true;
        const passwd *nobody = ::getpwnam("nobody");
        return nobody &&
               ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
    }

    // One of the server's programs, as nobody under root; false when it fails or outlasts
    // timeoutMs (then it is killed).
    bool Run(QStringList command, int timeoutMs, QString *output) const {
        QProcess process;
        command[0] = BinDir() + u'/' + command[0];
        if (AsRoot())
            command = QStringList{QStringLiteral("/usr/sbin/runuser"), QStringLiteral("-u"),
                                  QStringLiteral("nobody"), QStringLiteral("--")} +
                      command;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The server's own folder: nobody may not enter the one the test runs in.
        process.setWorkingDirectory(m_dir.path());
        process.start(command.takeFirst(), command);
        const bool ended = process.waitForStarted(10000) && process.waitForFinished(timeoutMs);
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        if (output)
            *output = QString::fromUtf8(process.readAll());
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    bool Launch(QString *output) {
        const QString options = QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 "
                                               "-c fsync=off -c max_connections=40")
                                    .arg(m_port)
                                    .arg(m_dir.path());
        m_running = Run({QStringLiteral("pg_ctl"), QStringLiteral("-D"), DataDir(),
                         QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")),
                         QStringLiteral("-o"), options, QStringLiteral("-w"), QStringLiteral("-t"),
                         QStringLiteral("60"), QStringLiteral("start")},
                        70000, output);
        return m_running;
    }

    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    QTemporaryDir m_dir;
    QString m_password;
    int m_port = 0;
    bool m_running = false;
};

} // namespace foltrin::test
