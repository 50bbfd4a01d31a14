// The page fetcher against the portal stand-in over real TLS 1.2 with client certificates.
#include "scraper/common/runerror.h"
#include "scraper/net/fetcher.h"
#include "tests/support/portalstub.h"

#include <QTcpServer>
#include <QTest>

#include <thread>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
// The fetcher with the page it loaded last kept beside it, as the tests look at it.
class TTestFetcher : public TRunFetcher {
  public:
    using TRunFetcher::TRunFetcher;
    // Hides the inherited call that takes the page by reference and passes m_page for it, so a
    // test can read PageText after each call and see whether a failure touched the text.
    FetchOutcome FetchPage(const QString &url, PageCategory category, const QString &searchText) {
        return TRunFetcher::FetchPage(url, category, searchText, m_page);
    }
    const QString &PageText() const { return m_page; }

  private:
    QString m_page;
};
} // namespace

namespace {
const QString NoticePath = u"/epz/order/notice/ea44/view/common-info.html?regNumber="_s;
const QString ResultPath = u"/epz/order/extendedsearch/results.html?searchString=x&pageNumber=1&"_s;

// Shortens the stall time-out to 2 seconds so that the faults in initTestCase fall on both sides
// of it: "stall 4" runs into the time-out, while "stall 1" lets the request finish.
FetcherSettings Settings(const QString &programFolder, const QString &origin) {
    FetcherSettings s = StandInFetcherSettings(programFolder, origin);
    s.StallSeconds = 2;
    return s;
}

// Listening on port 0 makes the system choose an unused port. The server closes when the function
// returns, so nothing listens there afterwards: portalUnreachable needs that for its refused
// connections, and throughRealProxy gives the number to the proxy to bind. The port is not
// reserved for the caller.
int FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}
} // namespace

// Qt Test runs the slots in the order declared, initTestCase first, and feeds the rows of a _data
// slot to the slot of the same name. The stub and the program folder live as long as this object,
// so whatever a test leaves behind in them changes what later tests see.
class TestFetcher : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void decodePageBody_data();
    void decodePageBody();
    void loadsPages();
    void pacing();
    void retriesAndErrorTexts();
    void backOff_data();
    void backOff();
    void backOffOnTheWire();
    void portalUnreachable();
    void faultsThatRecover_data();
    void faultsThatRecover();
    void stopDuringWaitAndRequest();
    void proxyFile_data();
    void proxyFile();
    void throughRealProxy_data();
    void throughRealProxy();
    void tlsFailures_data();
    void tlsFailures();

  private:
    // Started once and kept for the whole run. Counted faults such as x1 and x3 are used up by the
    // first requests that meet them, so the keys stall, cut, flaky and busy cannot be asked for
    // again with the same effect. Its request log grows as well, hence the start time noted by
    // tests that read it.
    TPortalStub m_stub;
    QTemporaryDir m_home;
};

void TestFetcher::initTestCase() {
    // The client certificate files are looked up in the current folder.
    QVERIFY(QDir::setCurrent(CertsDir()));
    // The bytes FF and FE cannot occur in UTF-8; loadsPages expects one U+FFFD for each, with the
    // words around them intact.
    m_stub.AddNotice(NoticePath + u"1"_s, "<html>Поставка \xff\xfe бумаги</html>");
    m_stub.AddNotice(NoticePath + u"2"_s, QByteArray(3 << 20, 'a'));
    m_stub.AddNotice(NoticePath + u"3"_s, QByteArray());
    m_stub.AddFault(NoticePath + u"401"_s, u"status 401"_s);
    m_stub.AddFault(NoticePath + u"407"_s, u"status 407"_s);
    m_stub.AddFault(NoticePath + u"500"_s, u"status 500"_s);
    m_stub.AddFault(NoticePath + u"434"_s, u"status 434"_s);
    m_stub.AddFault(ResultPath, u"status 434"_s);
    m_stub.AddFault(NoticePath + u"moved"_s, u"redirect "_s + NoticePath + u"1"_s);
    m_stub.AddFault(NoticePath + u"stall"_s, u"stall 4 x1"_s);
    m_stub.AddFault(NoticePath + u"cut"_s, u"cut x1"_s);
    m_stub.AddFault(NoticePath + u"slow"_s, u"stall 1"_s);
    m_stub.AddNotice(NoticePath + u"flaky"_s, "<html>flaky</html>");
    m_stub.AddFault(NoticePath + u"flaky"_s, u"status 500 x3"_s);
    m_stub.AddNotice(NoticePath + u"busy"_s, "<html>busy</html>");
    // Asks once for a wait of 2 seconds, then serves the page. The first back-off step would be 1
    // second, so a gap of 2 shows that the server's wish was used.
    m_stub.AddFault(NoticePath + u"busy"_s, u"busy 2 x1"_s);
    QVERIFY(m_stub.Start());
}

void TestFetcher::decodePageBody_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf-8") << QByteArray("Бумага") << u"Бумага"_s;
    // The literal is split because a hex escape takes every hex digit that follows it: in one
    // piece, the b would become part of the escape.
    QTest::newRow("invalid byte keeps its neighbours") << QByteArray("a\xff"
                                                                     "b")
                                                       << u"a\uFFFDb"_s;
    QTest::newRow("cut sequence at the end") << QByteArray("a\xd0") << u"a\uFFFD"_s;
    QTest::newRow("empty") << QByteArray() << QString();
    // D0 91 is one letter in UTF-8 but would be two characters in windows-1251, so the single
    // letter expected shows that the declared charset was not used.
    QTest::newRow("meta charset is ignored")
        << QByteArray("<meta charset=\"windows-1251\">\xd0\x91")
        << u"<meta charset=\"windows-1251\">Б"_s;
}

void TestFetcher::decodePageBody() {
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QCOMPARE(TPageFetcher::DecodePageBody(body), text);
}

void TestFetcher::loadsPages() {
    TRecordingHost host;
    TTestFetcher fetcher(host, Settings(m_home.path(), m_stub.Origin()));
    fetcher.Setup();
    const QString origin = m_stub.Origin();

    QCOMPARE(fetcher.FetchPage(origin + NoticePath + u"1"_s, PageCategory::NoticePage, u"x"_s),
             FetchOutcome::Loaded);
    QCOMPARE(fetcher.PageText(), u"<html>Поставка \uFFFD\uFFFD бумаги</html>"_s);
    QCOMPARE(fetcher.FetchPage(origin + NoticePath + u"2"_s, PageCategory::NoticePage, u"x"_s),
             FetchOutcome::Loaded);
    QCOMPARE(fetcher.PageText().size(), 3 << 20);
    QCOMPARE(fetcher.FetchPage(origin + NoticePath + u"3"_s, PageCategory::NoticePage, u"x"_s),
             FetchOutcome::Loaded);
    QCOMPARE(fetcher.PageText(), QString());
    // 401 and 407 are loaded pages; a redirect is followed to its target.
    QCOMPARE(fetcher.FetchPage(origin + NoticePath + u"401"_s, PageCategory::NoticePage, u"x"_s),
             FetchOutcome::Loaded);
    QCOMPARE(fetcher.PageText(), u"<html><body>status 401</body></html>"_s);
    QCOMPARE(fetcher.FetchPage(origin + NoticePath + u"407"_s, PageCategory::NoticePage, u"x"_s),
             FetchOutcome::Loaded);
    // Asked for as a result page, which writes no loading line. That is why the count below is 5,
    // for the keys 1, 2, 3, 401 and 407, and not 6.
    QCOMPARE(fetcher.FetchPage(origin + NoticePath + u"moved"_s, PageCategory::ResultPage, u"x"_s),
             FetchOutcome::Loaded);
    QCOMPARE(fetcher.PageText(), u"<html>Поставка \uFFFD\uFFFD бумаги</html>"_s);

    // One "Загружаем" line per notice attempt, none for result pages, no errors.
    const QStringList lines = host.Lines();
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], u"Загружаем "_s + origin + NoticePath + u"1"_s);

    // Neither files nor other protocols, whatever a link says.
    QCOMPARE(fetcher.FetchPage(u"file:///etc/passwd"_s, PageCategory::NoticePage, u"x"_s),
             FetchOutcome::Failed);
}

void TestFetcher::pacing() {
    TRecordingHost host;
    TTestFetcher fetcher(host, Settings(m_home.path(), m_stub.Origin()));
    fetcher.Setup();
    const QString url = m_stub.Origin() + NoticePath + u"1"_s;
    const double since = TPortalStub::NowMs();

    // Interval 0: the three requests follow each other at once.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(fetcher.FetchPage(url, PageCategory::NoticePage, u"x"_s), FetchOutcome::Loaded);
    // Interval 1: no request starts less than a second after the last one ended.
    host.Interval = 1;
    // The first of these three has to wait too, counted from the end of the last request made
    // under interval 0. Six requests thus leave two quick gaps and three slow ones.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(fetcher.FetchPage(url, PageCategory::NoticePage, u"x"_s), FetchOutcome::Loaded);

    const QList<RequestLogLine> log = m_stub.RequestsSince(since, 6);
    QCOMPARE(log.size(), 6);
    for (int i = 1; i < 3; ++i)
        QVERIFY2(log[i].StartMs - log[i - 1].EndMs < 500, qPrintable(QString::number(i)));
    for (int i = 3; i < 6; ++i) {
        const double gap = log[i].StartMs - log[i - 1].EndMs;
        QVERIFY2(gap >= 990 && gap < 2500, qPrintable(QString::number(gap)));
    }
}

void TestFetcher::retriesAndErrorTexts() {
    TRecordingHost host;
    TTestFetcher fetcher(host, Settings(m_home.path(), m_stub.Origin()));
    fetcher.Setup();
    const QString origin = m_stub.Origin();
    QVERIFY(fetcher.FetchPage(origin + NoticePath + u"1"_s, PageCategory::NoticePage, u"x"_s) ==
            FetchOutcome::Loaded);
    // A page is loaded first so that there is text to lose: the comparison after the failures
    // would prove nothing against an empty page.
    const QString page = fetcher.PageText();
    host.Clear();

    // A result page under maintenance: 21 attempts, 21 maintenance lines.
    QCOMPARE(fetcher.FetchPage(origin + ResultPath, PageCategory::ResultPage, u"бумага"_s),
             FetchOutcome::Failed);
    QCOMPARE(host.Lines(),
             QStringList(21, u"RESULT ERROR На сайте проводятся работы, повторите сбор позже."_s));
    QCOMPARE(fetcher.PageText(), page); // unchanged by failures

    // A failing notice page: 11 attempts, each announced, each reported with the reason text.
    for (const QString &code : {u"500"_s, u"434"_s}) {
        host.Clear();
        const QString url = origin + NoticePath + code;
        QCOMPARE(fetcher.FetchPage(url, PageCategory::NoticePage, u"бумага"_s),
                 FetchOutcome::Failed);
        QStringList expected;
        // Eleven attempts with two lines each give 22 lines in strict alternation. Status 434 gets
        // the same reason text as 500 here, unlike the maintenance wording expected for the result
        // page above.
        for (int i = 0; i < 11; ++i)
            expected << u"Загружаем "_s + url << u"RESULT ERROR бумага: Internal Server Error"_s;
        QCOMPARE(host.Lines(), expected);
    }
}

// The waits before attempts 2, 3, ... of one page as the page keeps failing so.
void TestFetcher::backOff_data() {
    QTest::addColumn<int>("retryMax");
    QTest::addColumn<int>("status");       // of every failed attempt; 0: a transport failure
    QTest::addColumn<int>("retryAfter");   // its Retry-After; -1: none
    QTest::addColumn<QList<int>>("waits"); // in seconds, until the attempts run out

    // Twenty waits, because a result page gets 21 attempts and nothing follows the last. The step
    // doubles from 1 to 16, and the next value, 32, is cut to the cap of 30.
    const QList<int> doubling{1,  2,  4,  8,  16, 30, 30, 30, 30, 30,
                              30, 30, 30, 30, 30, 30, 30, 30, 30, 30};
    QTest::newRow("doubling up to the cap") << 30 << 0 << -1 << doubling;
    QTest::newRow("a low cap") << 3 << 500 << -1 << (QList<int>{1, 2, 3, 3, 3, 3, 3, 3, 3, 3,
                                                                3, 3, 3, 3, 3, 3, 3, 3, 3, 3});
    QTest::newRow("no back-off") << 0 << 0 << -1 << QList<int>(20, 0);
    // The cap of 0 limits only the fetcher's own back-off; the 120 seconds the server asks for are
    // waited in full.
    QTest::newRow("503 Retry-After beyond the back-off") << 0 << 503 << 120 << QList<int>(20, 120);
    QTest::newRow("429 Retry-After capped at 300 s") << 0 << 429 << 100000 << QList<int>(20, 300);
    // The longer of the two waits wins. The back-off runs 1, 2, 4, 8, so 5 is used three times
    // until 8 exceeds it.
    QTest::newRow("Retry-After below the back-off")
        << 30 << 503 << 5
        << (QList<int>{5, 5, 5, 8, 16, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30});
    QTest::newRow("Retry-After of a 500 is not obeyed") << 0 << 500 << 60 << QList<int>(20, 0);
}

void TestFetcher::backOff() {
    QFETCH(int, retryMax);
    QFETCH(int, status);
    QFETCH(int, retryAfter);
    QFETCH(QList<int>, waits);
    FetchResult failure{status ? FetchResult::ErrorStatus : FetchResult::Transport, status, u"x"_s};
    failure.RetryAfterSeconds = retryAfter;
    TAttempts attempts(PageCategory::ResultPage, retryMax);
    QList<int> seen;
    // RetryAfter is told of the failed attempt and returns false once no attempt is left, which
    // ends the loop. After a true result WaitMs gives the wait before the next attempt.
    while (attempts.RetryAfter(failure))
        seen << int(attempts.WaitMs() / 1000);
    QCOMPARE(seen, waits);

    // A page over the size cap, or a failure every attempt would meet, is not asked again.
    for (FetchResult::Kind kind : {FetchResult::TooLarge, FetchResult::Fatal})
        QVERIFY(!TAttempts(PageCategory::NoticePage, retryMax).RetryAfter({kind, 0, u"x"_s}));
}

// A page that fails three times waits 1, 2 and 2 seconds (cap 2) before asking again; a 503 with
// Retry-After waits what it asks.
void TestFetcher::backOffOnTheWire() {
    TRecordingHost host;
    TTestFetcher fetcher(host, Settings(m_home.path(), m_stub.Origin()), 2);
    fetcher.Setup();
    // Each pair is a key and the gaps expected in milliseconds. For flaky the steps are 1, 2 and 4
    // seconds, the last cut to the cap of 2. The log must hold one request more than there are
    // gaps.
    for (const auto &[target, gaps] : {std::pair{u"flaky"_s, QList<int>{1000, 2000, 2000}},
                                       std::pair{u"busy"_s, QList<int>{2000}}}) {
        const double since = TPortalStub::NowMs();
        QCOMPARE(fetcher.FetchPage(m_stub.Origin() + NoticePath + target, PageCategory::NoticePage,
                                   u"x"_s),
                 FetchOutcome::Loaded);
        const QList<RequestLogLine> log = m_stub.RequestsSince(since, gaps.size() + 1);
        QCOMPARE(log.size(), gaps.size() + 1);
        for (qsizetype i = 0; i < gaps.size(); ++i) {
            const double gap = log[i + 1].StartMs - log[i].EndMs;
            QVERIFY2(gap >= gaps[i] - 50 && gap < gaps[i] + 1500,
                     qPrintable(target + u' ' + QString::number(gap)));
        }
    }
}

// Without any answer yet, a result page that finds no server all its attempts ends the run; once
// the portal has answered, or for a notice page, a failed page is only given up.
void TestFetcher::portalUnreachable() {
    TRecordingHost host;
    const QString nowhere = u"https://127.0.0.1:%1"_s.arg(FreePort());
    // This fetcher never gets an answer. The notice page comes first and uses up its 11 attempts
    // without ending the run; then the result page uses up its 21 and does end it. Together they
    // leave the 32 error lines counted below.
    TTestFetcher fetcher(host, Settings(m_home.path(), nowhere));
    fetcher.Setup();
    QCOMPARE(fetcher.FetchPage(nowhere + NoticePath + u"1"_s, PageCategory::NoticePage, u"x"_s),
             FetchOutcome::Failed);
    QCOMPARE(fetcher.FetchPage(nowhere + ResultPath, PageCategory::ResultPage, u"x"_s),
             FetchOutcome::EndsRun);
    QVERIFY2(fetcher.Last().Message.startsWith(u"Портал недоступен: Failed to connect"_s),
             qPrintable(fetcher.Last().Message));
    // Each attempt's error line is still said.
    QCOMPARE(host.Lines().filter(u"RESULT ERROR x: Failed to connect"_s).size(),
             TAttempts::NoticePageAttempts + TAttempts::ResultPageAttempts);

    // A server of its own, because it is shut down midway and m_stub has to stay up for the tests
    // that follow.
    TPortalStub goesDown;
    goesDown.AddNotice(NoticePath + u"1"_s, "<html></html>");
    QVERIFY(goesDown.Start());
    // A new fetcher, as having had an answer is remembered per fetcher. After the one page loaded
    // here, refused connections yield Failed where the first fetcher gave EndsRun.
    TTestFetcher answered(host, Settings(m_home.path(), goesDown.Origin()));
    answered.Setup();
    QCOMPARE(answered.FetchPage(goesDown.Origin() + NoticePath + u"1"_s, PageCategory::NoticePage,
                                u"x"_s),
             FetchOutcome::Loaded);
    goesDown.Stop();
    QCOMPARE(answered.FetchPage(goesDown.Origin() + ResultPath, PageCategory::ResultPage, u"x"_s),
             FetchOutcome::Failed);
}

void TestFetcher::faultsThatRecover_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("stall ends at the time-out") << u"stall"_s << u"Operation too slow"_s;
    QTest::newRow("connection cut mid-body") << u"cut"_s << u"transfer closed"_s;
}

void TestFetcher::faultsThatRecover() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    TRecordingHost host;
    TTestFetcher fetcher(host, Settings(m_home.path(), m_stub.Origin()));
    fetcher.Setup();
    const QString url = m_stub.Origin() + NoticePath + fault;
    QElapsedTimer timer;
    timer.start();
    // The stand-in faults once; the second attempt gets its 404 page, which is an error too,
    // so only the first error line is looked at.
    fetcher.FetchPage(url, PageCategory::NoticePage, u"x"_s);
    const QStringList lines = host.Lines();
    QVERIFY(lines.size() >= 2);
    QVERIFY2(lines[1].startsWith(u"RESULT ERROR x: "_s) && lines[1].contains(message),
             qPrintable(lines[1]));
    QVERIFY2(timer.elapsed() < 25000, "the stall must end at the injected time-out");
}

void TestFetcher::stopDuringWaitAndRequest() {
    TRecordingHost host;
    TTestFetcher fetcher(host, Settings(m_home.path(), m_stub.Origin()));
    fetcher.Setup();
    const QString url = m_stub.Origin() + NoticePath + u"1"_s;
    // The interval is counted from the end of an earlier request, so one has to be made before
    // there is anything to wait out.
    QCOMPARE(fetcher.FetchPage(url, PageCategory::NoticePage, u"x"_s), FetchOutcome::Loaded);

    // A stop while waiting out a long interval is seen within about 100 ms.
    host.Interval = 3600;
    // Started in the thread just before the flag is set, so FetchPage cannot return Stopped on
    // that flag before the timer runs.
    QElapsedTimer stopped;
    std::thread stopper([&] {
        QThread::msleep(300);
        stopped.start();
        host.Stop = true;
    });
    QCOMPARE(fetcher.FetchPage(url, PageCategory::NoticePage, u"x"_s), FetchOutcome::Stopped);
    const qint64 reaction = stopped.elapsed();
    stopper.join();
    QVERIFY2(reaction < 500, qPrintable(QString::number(reaction)));

    // A stop while a request runs takes effect when it returns; its page is dropped.
    host.Stop = false;
    // With no interval to wait out, the slow request starts at once and is held for 1 second; the
    // flag set after 300 ms falls into it.
    host.Interval = 0;
    const QString before = fetcher.PageText();
    std::thread late([&] {
        QThread::msleep(300);
        host.Stop = true;
    });
    QCOMPARE(fetcher.FetchPage(m_stub.Origin() + NoticePath + u"slow"_s, PageCategory::NoticePage,
                               u"x"_s),
             FetchOutcome::Stopped);
    late.join();
    QCOMPARE(fetcher.PageText(), before);
}

void TestFetcher::proxyFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("logLine"); // "!": Setup refuses the file
    // The second line would be a valid entry, but it does not rescue the file: the first one
    // decides.
    QTest::newRow("no colon: refused, not ignored")
        << QByteArray("proxyhost\nhost:8080\n") << u"!"_s;
    QTest::newRow("empty file: no proxy") << QByteArray() << QString();
    QTest::newRow("CRLF") << QByteArray("127.0.0.1:1\r\nx:2\r\n")
                          << u"Используем прокси 127.0.0.1:1"_s;
    QTest::newRow("two colons: refused") << QByteArray("127.0.0.1:1:2") << u"!"_s;
    QTest::newRow("garbage: refused") << QByteArray("\x01 h\xff:port") << u"!"_s;
    QTest::newRow("account kept out of the log")
        << QByteArray("user:secretpw@127.0.0.1:1") << u"Используем прокси 127.0.0.1:1"_s;
}

void TestFetcher::proxyFile() {
    QFETCH(QByteArray, content);
    QFETCH(QString, logLine);
    QTemporaryDir home;
    WriteFile(home.path() + u"/proxy.txt"_s, content);
    TRecordingHost host;
    TTestFetcher fetcher(host, Settings(home.path(), m_stub.Origin()));
    if (logLine == u"!"_s) {
        QVERIFY_THROWS_EXCEPTION(RunError, fetcher.Setup());
        QVERIFY(host.Lines().isEmpty());
        return;
    }
    fetcher.Setup();
    QCOMPARE(host.Lines(), logLine.isEmpty() ? QStringList() : QStringList{logLine});
    const FetchOutcome outcome =
        fetcher.FetchPage(m_stub.Origin() + NoticePath + u"1"_s, PageCategory::NoticePage, u"x"_s);
    // Without a proxy the page loads; through a proxy that is not there every attempt fails
    // with a message and no crash.
    QCOMPARE(outcome, logLine.isEmpty() ? FetchOutcome::Loaded : FetchOutcome::Failed);
    if (outcome == FetchOutcome::Failed)
        QVERIFY(host.Lines().at(2).startsWith(u"RESULT ERROR x: "_s));
    QVERIFY(!host.Lines().join(u'\n').contains(u"secretpw"_s));
}

void TestFetcher::throughRealProxy_data() {
    QTest::addColumn<QString>("account");   // before "host:port" in proxy.txt
    // proxy.txt takes the account as user:password@, while the proxy's configuration wants user
    // and password separated by a space, so a row gives both forms.
    QTest::addColumn<QString>("basicAuth"); // the account the proxy asks for; empty: none
    QTest::addColumn<bool>("loads");
    QTest::newRow("open proxy") << QString() << QString() << true;
    // The account goes to the proxy, and into no log line. (The proxy's configuration takes
    // letters, digits and ".-_" only; "@" and ":" in a password are the parser's business.)
    QTest::newRow("proxy asking for an account")
        << u"user:se.cret-pw@"_s << u"user se.cret-pw"_s << true;
    QTest::newRow("wrong password") << u"user:se.cret-px@"_s << u"user se.cret-pw"_s << false;
}

void TestFetcher::throughRealProxy() {
    QFETCH(QString, account);
    QFETCH(QString, basicAuth);
    QFETCH(bool, loads);
    QTemporaryDir dir;
    // QTemporaryDir creates the folder for its owner alone. The wider rights let a proxy process
    // running under another user enter it and create its log.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther);
    const int port = FreePort();
    const QString log = dir.path() + u"/tinyproxy.log"_s;
    const QString conf = dir.path() + u"/tinyproxy.conf"_s;
    // ConnectPort allows tunnels to the stub's port and no other. The last placeholder becomes a
    // whole BasicAuth line or nothing, so the open proxy asks for no account.
    WriteFile(conf, QStringLiteral(
                        "Port %1\nListen 127.0.0.1\nTimeout 30\nLogFile \"%2\"\nLogLevel Info\n"
                        "MaxClients 10\nAllow 127.0.0.1\nConnectPort %3\n%4")
                        .arg(port)
                        .arg(log)
                        .arg(m_stub.Port())
                        .arg(basicAuth.isEmpty() ? QString() : u"BasicAuth "_s + basicAuth + u'\n')
                        .toUtf8());
    QProcess proxy;
    // -d keeps the proxy in the foreground, so the process started here is the proxy itself and
    // can be terminated below.
    proxy.start(u"tinyproxy"_s, {u"-d"_s, u"-c"_s, conf});
    QVERIFY(proxy.waitForStarted(5000));
    QTcpSocket probe;
    // A started process does not mean an open port yet. The loop tries up to 100 times, with at
    // most 100 ms for the connection and a 50 ms pause each, so about 15 seconds at worst.
    for (int i = 0; i < 100; ++i) {
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (probe.waitForConnected(100))
            break;
        QThread::msleep(50);
    }
    probe.close();

    const QString proxyTxt = m_home.path() + u"/proxy.txt"_s;
    WriteFile(proxyTxt, (account + QStringLiteral("127.0.0.1:%1\n").arg(port)).toUtf8());
    TRecordingHost host;
    TTestFetcher fetcher(host, Settings(m_home.path(), m_stub.Origin()));
    fetcher.Setup();
    const QString url = m_stub.Origin() + NoticePath + u"1"_s;
    const FetchOutcome outcome = fetcher.FetchPage(url, PageCategory::NoticePage, u"x"_s);
    // Removed before the checks, since a failing check leaves the function and later tests use
    // m_home too; they would then be sent through a proxy that no longer runs.
    QFile::remove(proxyTxt);
    proxy.terminate();
    proxy.waitForFinished(5000);

    QCOMPARE(host.Lines().first(), u"Используем прокси 127.0.0.1:%1"_s.arg(port));
    // The letters searched for occur in both the right and the wrong password, so one check covers
    // both rows with an account.
    QVERIFY(!host.Lines().join(u'\n').contains(u"cret"_s));
    QCOMPARE(outcome, loads ? FetchOutcome::Loaded : FetchOutcome::Failed);
    if (!loads) {
        // Refused by the proxy (this one answers 401 where 407 is usual), not unreachable.
        QVERIFY2(host.Lines().at(2).contains(u"CONNECT tunnel failed, response 40"_s),
                 qPrintable(host.Lines().at(2)));
        return;
    }
    // A loaded page alone could have come directly from the stub; the tunnel line in the proxy's
    // own log proves which way it took.
    QFile proxyLog(log);
    QVERIFY(proxyLog.open(QIODevice::ReadOnly));
    QVERIFY(proxyLog.readAll().contains(
        QStringLiteral("opening connection to 127.0.0.1:%1").arg(m_stub.Port()).toUtf8()));
}

void TestFetcher::tlsFailures_data() {
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("passPhrase");
    QTest::addColumn<bool>("rogueServer");
    QTest::addColumn<QString>("plain");  // how the message begins
    QTest::addColumn<QString>("reason"); // what of the HTTPS client's words it keeps
    // Certificate and key belong together and can be loaded, so the refusal comes from the server
    // during the handshake, and the message keeps its alert.
    QTest::newRow("client certificate of another CA")
        << u"rogue-cert.pem"_s << u"rogue-key.pem"_s << u"qembrite"_s << false
        << u"портал не принял сертификат клиента rogue-cert.pem"_s << u"alert"_s;
    QTest::newRow("no client certificate file")
        << u"missing.pem"_s << u"01key.pem"_s << u"qembrite"_s << false
        << u"не удаётся загрузить сертификат клиента missing.pem"_s << u"certificate"_s;
    // Both files are there, but the key cannot be decrypted. The message still begins with the
    // certificate file; only the client's own words point to the private key.
    QTest::newRow("wrong pass phrase")
        << u"01cert.pem"_s << u"01key.pem"_s << u"not-the-secret-phrase"_s << false
        << u"не удаётся загрузить сертификат клиента 01cert.pem"_s << u"private key"_s;
    QTest::newRow("untrusted server")
        << u"01cert.pem"_s << u"01key.pem"_s << u"qembrite"_s << true
        << u"сертификат портала не прошёл проверку"_s << u"SSL certificate problem"_s;
}

void TestFetcher::tlsFailures() {
    QFETCH(QString, cert);
    QFETCH(QString, key);
    QFETCH(QString, passPhrase);
    QFETCH(bool, rogueServer);
    QFETCH(QString, plain);
    QFETCH(QString, reason);
    TPortalStub rogue;
    if (rogueServer)
        QVERIFY(rogue.Start(50, true));
    const QString origin = rogueServer ? rogue.Origin() : m_stub.Origin();

    TRecordingHost host;
    FetcherSettings settings = Settings(m_home.path(), origin);
    settings.CertFile = cert;
    settings.KeyFile = key;
    settings.TlsKeyPassPhrase = passPhrase;
    TTestFetcher fetcher(host, settings);
    // Setup does not throw for a missing certificate or a wrong pass phrase; these show up at the
    // first request.
    fetcher.Setup();
    // Asked once: every attempt would fail alike. Nothing is logged; the run ends on it.
    QCOMPARE(fetcher.FetchPage(origin + NoticePath + u"1"_s, PageCategory::ResultPage, u"x"_s),
             FetchOutcome::EndsRun);
    QCOMPARE(fetcher.Requests(), 1);
    // The path is that of a notice, but the page is asked for as a result page, which writes no
    // loading line; otherwise the log could not be empty.
    QCOMPARE(host.Lines(), QStringList());
    const QString message = fetcher.Last().Message;
    QVERIFY2(message.startsWith(plain) && message.contains(reason), qPrintable(message));
    QVERIFY(!message.contains(passPhrase));
}

QTEST_GUILESS_MAIN(TestFetcher)
#include "tst_fetcher.moc"
