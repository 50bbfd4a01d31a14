#pragma once
// Test helper: the portal stand-in as a child process on 127.0.0.1, with a data set written by
// the test, a recording run host, and the fetcher as a run drives it.

#include "scraper/common/platform.h"
#include "scraper/net/fetcher.h"
#include "scraper/run/pagesource.h"
#include "scraper/run/runhost.h"
#include "scraper/run/settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <ctime>

namespace foltrin::test {

inline QString CertsDir() {
    return QStringLiteral(TEST_CERTS_DIR);
}

inline void WriteFile(const QString &path, const QByteArray &content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A file's bytes; "missing" when it cannot be read, so that a file that vanished never passes
// for an empty one.
inline QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

// Settings of a client of the stand-in: its origin, the test CA, the default pass phrase.
inline TSettings StandInSettings(const QString &origin) {
    TSettings s;
    s.PortalOrigin = origin;
    s.TlsKeyPassPhrase = QStringLiteral("qembrite");
    s.CaFile = CertsDir() + QStringLiteral("/ca.pem");
    // The stand-in serves the portal's old markup.
    s.Layout = QStringLiteral("classic");
    // Retries at once: the tests that fail a page all its attempts would wait minutes.
    s.RetryMaxSeconds = 0;
    return s;
}

inline FetcherSettings StandInFetcherSettings(const QString &programFolder, const QString &origin) {
    FetcherSettings s;
    s.PortalOrigin = origin;
    s.ProxyFile = programFolder + QStringLiteral("/proxy.txt");
    s.TlsKeyPassPhrase = QStringLiteral("qembrite");
    s.CaFile = CertsDir() + QStringLiteral("/ca.pem");
    return s;
}

// The curl command that fetches the URLs of a curl config file from the stand-in the way the
// fetcher does: TLS 1.2, the client certificate from the current folder, one connection.
inline QStringList CurlCommand(const QString &configFile) {
    return {QStringLiteral("/usr/bin/curl"),
            QStringLiteral("-s"),
            QStringLiteral("--fail"),
            QStringLiteral("--tlsv1.2"),
            QStringLiteral("--tls-max"),
            QStringLiteral("1.2"),
            QStringLiteral("--cacert"),
            CertsDir() + QStringLiteral("/ca.pem"),
            QStringLiteral("--cert"),
            QStringLiteral("01cert.pem"),
            QStringLiteral("--key"),
            QStringLiteral("01key.pem"),
            QStringLiteral("--pass"),
            QStringLiteral("qembrite"),
            QStringLiteral("-K"),
            configFile};
}

struct RequestLogLine {
    double StartMs = 0, EndMs = 0;
    int Status = 0;
    QString Target;
};

class TPortalStub {
  public:
    TPortalStub() { QDir().mkpath(DataDir()); }
    ~TPortalStub() { Stop(); }

    QString DataDir() const { return m_dir.path() + QStringLiteral("/data"); }

    void Write(const QString &name, const QByteArray &content) {
        QFile f(DataDir() + u'/' + name);
        QDir().mkpath(QFileInfo(f).absolutePath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(f.fileName()));
    }
    void AddResult(const QString &phrase, const QString &link, const QString &price = QString()) {
        Write(QStringLiteral("search.tsv"),
              (phrase + u'\t' + link + u'\t' + price + u'\n').toUtf8());
    }
    void AddNotice(const QString &target, const QByteArray &page) {
        const QString file = QStringLiteral("n%1.html").arg(++m_notices);
        Write(file, page);
        Write(QStringLiteral("notices.tsv"), (target + u'\t' + file + u'\n').toUtf8());
    }
    void AddFault(const QString &target, const QString &fault) {
        Write(QStringLiteral("faults.tsv"), (target + u'\t' + fault + u'\n').toUtf8());
    }

    // The server certificate of the test certificates' folder the stand-in shows (its .pem and
    // .key), "server" unless set before Start.
    void UseCertificate(const QString &name) { m_certificate = name; }

    // Starts the stand-in; with the rogue certificate it is signed by a CA nobody trusts.
    bool Start(int perPage = 50, bool rogueCertificate = false) {
        const QString portFile = m_dir.path() + QStringLiteral("/port");
        const QString cert = rogueCertificate ? QStringLiteral("rogue-server") : m_certificate;
        m_process.setProgram(QStringLiteral(PORTAL_STUB));
        m_process.setArguments(
            {QStringLiteral("--data"), DataDir(), QStringLiteral("--cert"),
             CertsDir() + u'/' + cert + QStringLiteral(".pem"), QStringLiteral("--key"),
             CertsDir() + u'/' + cert + QStringLiteral(".key"), QStringLiteral("--client-ca"),
             CertsDir() + QStringLiteral("/ca.pem"), QStringLiteral("--log"), LogFile(),
             QStringLiteral("--port-file"), portFile, QStringLiteral("--per-page"),
             QString::number(perPage), QStringLiteral("--connection-log"), ConnectionLogFile()});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            QFile f(portFile);
            if (f.open(QIODevice::ReadOnly)) {
                m_port = f.readAll().trimmed().toInt();
                return m_port > 0;
            }
            QThread::msleep(20);
        }
        return false;
    }
    void Stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    int Port() const { return m_port; }
    QString Origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }
    QString LogFile() const { return m_dir.path() + QStringLiteral("/requests.log"); }
    QString ConnectionLogFile() const { return m_dir.path() + QStringLiteral("/connections.log"); }

    // TLS handshakes begun so far: a host that must not be contacted at all stays at 0.
    int Handshakes() const {
        QFile f(ConnectionLogFile());
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }

    // The stand-in's clock (CLOCK_MONOTONIC, in ms), to mark the start of a test step.
    static double NowMs() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
    }

    // The requests that started at or after sinceMs, once n of them have been logged. The
    // stand-in logs a request just after its answer is out, so the client may be ahead of it.
    QList<RequestLogLine> RequestsSince(double sinceMs, qsizetype n) const {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            QList<RequestLogLine> lines;
            for (const RequestLogLine &line : Requests()) {
                if (line.StartMs >= sinceMs)
                    lines << line;
            }
            if (lines.size() >= n || timer.elapsed() >= 5000)
                return lines;
            QThread::msleep(10);
        }
    }

    QList<RequestLogLine> Requests() const {
        QList<RequestLogLine> lines;
        QFile f(LogFile());
        if (!f.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QList<QByteArray> parts = raw.split(' ');
            if (parts.size() < 4)
                continue;
            lines.append({parts[0].toDouble(), parts[1].toDouble(), parts[2].toInt(),
                          QString::fromUtf8(parts.mid(3).join(' '))});
        }
        return lines;
    }

  private:
    QTemporaryDir m_dir;
    QString m_certificate = QStringLiteral("server");
    QProcess m_process;
    int m_port = 0;
    int m_notices = 0;
};

// Records what the run's pieces say, in order. Log lines and error lines share one list so their
// order can be checked; error lines are prefixed "RESULT ".
class TRecordingHost : public IRunHost, public IRunLines {
  public:
    void Line(const QString &text) override { Record(text); }
    void ErrorLine(const QString &text) override { Record(QStringLiteral("RESULT ") + text); }
    bool StopRequested() override { return Stop.load(); }
    void WaitForInterval(quint32 sinceTick, quint32 atLeastMs,
                         const std::atomic<bool> *cancelled) override {
        while (!Stop && !(cancelled && cancelled->load()) &&
               quint32(TickCount() - sinceTick) < qMax(atLeastMs, quint32(Interval.load()) * 1000u))
            QThread::msleep(10);
    }

    QStringList Lines() {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    void Clear() {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

    std::atomic<int> Interval{0};
    std::atomic<bool> Stop{false};

  private:
    void Record(const QString &line) {
        QMutexLocker lock(&m_mutex);
        m_lines << line;
    }
    QMutex m_mutex;
    QStringList m_lines;
};

// A page's fate as the tests look at it.
enum class FetchOutcome { Loaded, Failed, Stopped, EndsRun };
inline FetchOutcome OutcomeOf(const FetchResult &result) {
    return result.Outcome == FetchResult::Loaded    ? FetchOutcome::Loaded
           : result.Outcome == FetchResult::Stopped ? FetchOutcome::Stopped
           : result.EndsRun()                       ? FetchOutcome::EndsRun
                                                    : FetchOutcome::Failed;
}

// The fetcher as a run drives it: paced, retried and announced by the run's page source, with
// the host's interval and stop, its lines recorded by the host.
class TRunFetcher {
  public:
    TRunFetcher(TRecordingHost &host, FetcherSettings settings, int retryMaxSeconds = 0)
        : m_host(host), m_fetcher(std::move(settings)),
          m_pages(m_fetcher, host, host, {}, retryMaxSeconds) {}
    // The proxy it goes through is said as the run says it.
    void Setup() {
        if (const QString proxy = m_fetcher.Setup(); !proxy.isEmpty())
            m_host.Line(QStringLiteral("Используем прокси ") + proxy);
    }
    FetchOutcome FetchPage(const QString &url, PageCategory category, const QString &searchText,
                           QString &page) {
        m_pages.SetPhrase(searchText);
        m_last = m_pages.FetchPage(url, category, page);
        return OutcomeOf(m_last);
    }
    // What the last FetchPage came to.
    const FetchResult &Last() const { return m_last; }
    TRunPages &Pages() { return m_pages; }
    int Requests() const { return m_fetcher.Requests(); }

  private:
    TRecordingHost &m_host;
    TPageFetcher m_fetcher;
    TRunPages m_pages;
    FetchResult m_last;
};

} // namespace foltrin::test
