// One bounded GET against the stand-in: size cap, deadline, stop, redirects kept on the portal.
#include "scraper/net/transfer.h"
#include "tests/support/peakrss.h"
#include "tests/support/portalstub.h"

#include <QTcpServer>
#include <QTest>
#include <QTimeZone>

#include <curl/curl.h>
#include <sys/resource.h>

#include <thread>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
// The client as the run sets it up: TLS 1.2, the client certificate, no proxy.
CURL *MakeClient() {
    // The caller owns the handle; cleanupTestCase() frees it.
    CURL *c = curl_easy_init();
    // Keeps libcurl from using signals for its timeouts, which a program with several threads must
    // not have; stopEndsTransfer() runs a second thread during a transfer.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // An empty string turns proxies off. Left unset, libcurl would take one from the environment
    // variables, and the requests would not go straight to the local servers.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_SSLVERSION,
                     long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
    // The certificate names are relative and resolve only because initTestCase() has made
    // CertsDir() the current folder before the first transfer.
    curl_easy_setopt(c, CURLOPT_SSLCERT, "01cert.pem");
    curl_easy_setopt(c, CURLOPT_SSLKEY, "01key.pem");
    curl_easy_setopt(c, CURLOPT_KEYPASSWD, "qembrite");
    curl_easy_setopt(c, CURLOPT_CAINFO, "ca.pem");
    return c;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

class TestTransfer : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void outcomes_data();
    void outcomes();
    void tooLargeKeepsMemoryBounded();
    void stopEndsTransfer_data();
    void stopEndsTransfer();
    void retryAfter_data();
    void retryAfter();

  private:
    // Returns a fresh copy that each slot can change. Without an argument the portal server counts
    // as the allowed site; another origin has to be given when a different server is to play the
    // portal.
    TransferLimits Limits(const QString &origin = QString()) const {
        TransferLimits l;
        l.PortalOrigin = origin.isEmpty() ? m_portal.Origin() : origin;
        l.RequestSeconds = 20;
        return l;
    }
    TPortalStub m_portal, m_other;
    CURL *m_curl = nullptr;
};

void TestTransfer::initTestCase() {
    QVERIFY(QDir::setCurrent(CertsDir()));
    m_other.AddNotice(u"/ok"_s, "<html>other</html>");
    // Has to run before the /away redirect is added below, as that redirect carries this server's
    // origin.
    QVERIFY(m_other.Start());
    m_portal.AddNotice(u"/ok"_s, "<html>ok</html>");
    m_portal.AddFault(u"/moved"_s, u"redirect /ok"_s);
    m_portal.AddFault(u"/away"_s, u"redirect "_s + m_other.Origin() + u"/ok"_s);
    m_portal.AddFault(u"/loop"_s, u"redirect /loop"_s);
    m_portal.AddFault(u"/huge"_s, u"huge 300"_s);
    m_portal.AddFault(u"/huge-chunked"_s, u"huge-chunked 300"_s);
    m_portal.AddFault(u"/drip"_s, u"drip 2"_s);
    m_portal.AddFault(u"/stall"_s, u"stall 3"_s);
    QVERIFY(m_portal.Start());
    // One handle serves all the slots, so a transfer that is refused, cut off or stopped has to
    // leave it usable for the next.
    m_curl = MakeClient();
}

void TestTransfer::cleanupTestCase() {
    curl_easy_cleanup(m_curl);
    // Nothing of the run may have reached the other host, not even a handshake.
    QCOMPARE(m_other.Handshakes(), 0);
}

void TestTransfer::outcomes_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("seconds"); // the deadline
    // The outcome is stored as an int, so the enum needs no metatype for the table.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("text"); // the body, or a part of the message
    const QString portal = m_portal.Origin();
    QTest::newRow("page") << portal + u"/ok"_s << 20 << int(TransferResult::Completed)
                          << u"<html>ok</html>"_s;
    QTest::newRow("redirect on the portal")
        << portal + u"/moved"_s << 20 << int(TransferResult::Completed) << u"<html>ok</html>"_s;
    QTest::newRow("Content-Length over the cap")
        << portal + u"/huge"_s << 20 << int(TransferResult::TooLarge) << u"страница больше 32 МБ"_s;
    // A chunked body announces no length, so the cap can only be noticed by counting what arrives.
    // In the row above, the header already tells.
    QTest::newRow("body growing over the cap")
        << portal + u"/huge-chunked"_s << 20 << int(TransferResult::TooLarge)
        << u"страница больше 32 МБ"_s;
    QTest::newRow("redirect to another site")
        << portal + u"/away"_s << 20 << int(TransferResult::Failed)
        << u"переадресация на другой сайт: "_s + m_other.Origin() + u"/ok"_s;
    QTest::newRow("link to another site")
        << m_other.Origin() + u"/ok"_s << 20 << int(TransferResult::Failed)
        << u"ссылка на другой сайт: "_s;
    QTest::newRow("redirect loop")
        << portal + u"/loop"_s << 20 << int(TransferResult::Failed) << u"больше 20 переадресаций"_s;
    // Data keeps coming here, and the one second still counts for the whole page: progress does
    // not extend the deadline.
    QTest::newRow("deadline while data drips")
        << portal + u"/drip"_s << 1 << int(TransferResult::Failed) << u"целиком за 1 с"_s;
    QTest::newRow("deadline without any data")
        << portal + u"/stall"_s << 1 << int(TransferResult::Failed) << u"целиком за 1 с"_s;
}

void TestTransfer::outcomes() {
    QFETCH(QString, url);
    QFETCH(int, seconds);
    QFETCH(int, outcome);
    QFETCH(QString, text);
    TTransfer transfer;
    TransferLimits limits = Limits();
    limits.RequestSeconds = seconds;
    QElapsedTimer timer;
    timer.start();
    QByteArray body;
    const TransferResult r = transfer.Get(m_curl, url, limits, body);
    // Lies between the one-second deadline of the last rows and the 20 seconds of the others, so a
    // transfer that ends only because its 20 seconds ran out fails here.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(int(r.Outcome), outcome);
    if (outcome == TransferResult::Completed) {
        QCOMPARE(r.Status, 200);
        QCOMPARE(QString::fromUtf8(body), text);
    } else {
        QVERIFY2(r.Message.contains(text), qPrintable(r.Message));
        // A failed transfer may leave the part received so far in the body; a page that is too
        // large must leave nothing.
        QVERIFY(body.isEmpty() || outcome == TransferResult::Failed);
    }
    // The handle is fit for the next page, and that goes over the connection already open.
    const int handshakes = m_portal.Handshakes();
    const TransferResult next = transfer.Get(m_curl, m_portal.Origin() + u"/ok"_s, Limits(), body);
    QCOMPARE(int(next.Outcome), int(TransferResult::Completed));
    QCOMPARE(body, "<html>ok</html>");
    const TransferResult again = transfer.Get(m_curl, m_portal.Origin() + u"/ok"_s, Limits(), body);
    QCOMPARE(int(again.Outcome), int(TransferResult::Completed));
    // The tested transfer may have cost the open connection, so one new handshake is allowed. Two
    // pages were fetched since the count was taken, so at least one of them has to reuse a
    // connection.
    QVERIFY(m_portal.Handshakes() <= handshakes + 1);
}

void TestTransfer::tooLargeKeepsMemoryBounded() {
    TTransfer transfer;
    for (const QString &path : {u"/huge-chunked"_s, u"/huge"_s}) {
        QByteArray body;
        const TransferResult r = transfer.Get(m_curl, m_portal.Origin() + path, Limits(), body);
        QVERIFY2(r.Outcome == TransferResult::TooLarge, qPrintable(r.Message));
    }
    // The peak belongs to the whole process and does not fall again, so it covers both transfers
    // and whatever ran before them. Memory used by an earlier slot counts against the 200 MB too.
    const long peakMb = PeakRssKb() / 1024;
    qInfo("peak RSS %ld MB", peakMb);
    QVERIFY(!PeakRssIsMeaningful || peakMb < 200);
}

void TestTransfer::stopEndsTransfer_data() {
    QTest::addColumn<QString>("path"); // empty: a server that accepts and never answers
    QTest::newRow("data dripping") << u"/drip"_s;
    QTest::newRow("no data at all") << u"/stall"_s;
    QTest::newRow("handshake never answered") << QString();
}

void TestTransfer::stopEndsTransfer() {
    QFETCH(QString, path);
    QTcpServer silent; // the kernel completes the connection; nobody ever speaks TLS on it
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const QString origin =
        path.isEmpty() ? u"https://127.0.0.1:%1"_s.arg(silent.serverPort()) : m_portal.Origin();
    // The silent server has to count as the portal. Otherwise its address would be refused as
    // another site and the transfer would never get as far as the handshake.
    TransferLimits limits = Limits(origin);
    // Far longer than the test takes, so the deadline cannot end the transfer before the stop
    // does.
    limits.RequestSeconds = 60;
    // Atomic because the stopper thread sets it while the transfer reads it through StopRequested.
    std::atomic<bool> stop{false};
    limits.StopRequested = [&stop] { return stop.load(); };
    QElapsedTimer sinceStop;
    std::thread stopper([&] {
        QThread::msleep(500);
        // Started before the flag is raised, so the measured time cannot come out too short. The
        // main thread reads the timer only after join(), when this thread no longer touches it.
        sinceStop.start();
        stop = true;
    });
    TTransfer transfer;
    QByteArray body;
    const TransferResult r = transfer.Get(m_curl, origin + path, limits, body);
    stopper.join();
    const qint64 latency = sinceStop.elapsed();
    qInfo("stop seen after %lld ms", latency);
    QCOMPARE(int(r.Outcome), int(TransferResult::Stopped));
    // 200 ms is the promise; the bound leaves room for a loaded test machine.
    QVERIFY2(latency < 400, qPrintable(QString::number(latency)));
}

QTEST_GUILESS_MAIN(TestTransfer)
void TestTransfer::retryAfter_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("seconds");
    QTest::newRow("delta seconds") << QByteArray("120") << 120;
    QTest::newRow("HTTP date a minute ahead") << QByteArray("Wed, 16 Dec 2026 02:01:00 GMT") << 60;
    // A date in the past means no wait, so 0 is a real answer; -1 is kept for a value that cannot
    // be used, as in the two rows below.
    QTest::newRow("HTTP date gone by") << QByteArray("Wed, 16 Dec 2026 01:00:00 GMT") << 0;
    QTest::newRow("negative") << QByteArray("-5") << -1;
    QTest::newRow("neither") << QByteArray("soon") << -1;
}

void TestTransfer::retryAfter() {
    QFETCH(QByteArray, value);
    QFETCH(int, seconds);
    // A fixed moment, 02:00 UTC, from which the dates in the table are counted: 02:01:00 gives 60.
    const QDateTime now(QDate(2026, 12, 16), QTime(2, 0), QTimeZone::utc());
    QCOMPARE(RetryAfterSeconds(value, now), seconds);
}

#include "tst_transfer.moc"
