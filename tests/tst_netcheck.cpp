// Where a run may send requests: the origin, the proxy line, same-site links and the client
// certificate, all decided before anything goes out.
#include "scraper/common/runerror.h"
#include "scraper/net/clientcert.h"
#include "scraper/net/netcheck.h"
#include "tests/support/portalstub.h"

#include <QTest>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

class TestNetCheck : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void portalOrigin_data();
    void portalOrigin();
    void sameSite_data();
    void sameSite();
    void proxyLine_data();
    void proxyLine();
    void proxyFile_data();
    void proxyFile();
    void clientCertificate_data();
    void clientCertificate();
    void certificateFoundNowhere();
};

void TestNetCheck::initTestCase() {
    // Relative certificate names are looked up in the current folder, as the transfer does.
    QVERIFY(QDir::setCurrent(CertsDir()));
}

void TestNetCheck::portalOrigin_data() {
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("valid");
    QTest::newRow("host") << u"https://zakupki.example.ru"_s << true;
    QTest::newRow("address and port") << u"https://127.0.0.1:8443"_s << true;
    QTest::newRow("scheme and host in capitals") << u"HTTPS://Zakupki.Example.RU:443"_s << true;
    QTest::newRow("IPv6") << u"https://[::1]:8443"_s << true;
    QTest::newRow("plain http") << u"http://zakupki.example.ru"_s << false;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("no scheme") << u"zakupki.example.ru"_s << false;
    QTest::newRow("path") << u"https://zakupki.example.ru/epz"_s << false;
    QTest::newRow("query") << u"https://zakupki.example.ru?a=1"_s << false;
    QTest::newRow("fragment") << u"https://zakupki.example.ru#top"_s << false;
    QTest::newRow("account") << u"https://user:secretpw@zakupki.example.ru"_s << false;
    QTest::newRow("port 0") << u"https://zakupki.example.ru:0"_s << false;
    QTest::newRow("port too big") << u"https://zakupki.example.ru:65536"_s << false;
    QTest::newRow("port not a number") << u"https://zakupki.example.ru:44x"_s << false;
    QTest::newRow("blank in host") << u"https://zakupki example.ru"_s << false;
    QTest::newRow("no host") << u"https://"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestNetCheck::portalOrigin() {
    QFETCH(QString, origin);
    QFETCH(bool, valid);
    const QString error = CheckPortalOrigin(origin);
    QCOMPARE(error.isEmpty(), valid);
    if (!valid) {
        QVERIFY2(error.contains(u"https://host[:port]"_s), qPrintable(error));
        QVERIFY2(!error.contains(u"secretpw"_s), qPrintable(error));
    }
}

void TestNetCheck::sameSite_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("same");
    const QString portal = u"https://127.0.0.1:8443"_s;
    QTest::newRow("path on the portal") << portal + u"/epz/order/x.html?a=1"_s << portal << true;
    QTest::newRow("host in capitals")
        << u"https://ZAKUPKI.Example.ru/x"_s << u"https://zakupki.example.ru"_s << true;
    QTest::newRow("default port written out")
        << u"https://zakupki.example.ru:443/x"_s << u"https://zakupki.example.ru"_s << true;
    QTest::newRow("origin with the default port")
        << u"https://zakupki.example.ru/x"_s << u"https://zakupki.example.ru:443"_s << true;
    QTest::newRow("other port") << u"https://127.0.0.1:9443/x"_s << portal << false;
    QTest::newRow("no port means 443") << u"https://127.0.0.1/x"_s << portal << false;
    QTest::newRow("http") << u"http://127.0.0.1:8443/x"_s << portal << false;
    QTest::newRow("other host") << u"https://evil.example/x"_s << portal << false;
    QTest::newRow("portal as account name")
        << u"https://127.0.0.1:8443@evil.example/x"_s << portal << false;
    QTest::newRow("portal name as prefix") << u"https://zakupki.example.ru.evil.example/x"_s
                                           << u"https://zakupki.example.ru"_s << false;
    QTest::newRow("file") << u"file:///etc/passwd"_s << portal << false;
    QTest::newRow("relative") << u"/epz/x"_s << portal << false;
    QTest::newRow("script") << u"javascript:alert(1)"_s << portal << false;
    // What the run makes of a link to another scheme: the origin glued in front of it.
    QTest::newRow("origin glued to a foreign link")
        << portal + u"http://evil.example/x"_s << portal << false;
    QTest::newRow("empty") << QString() << portal << false;
}

void TestNetCheck::sameSite() {
    QFETCH(QString, url);
    QFETCH(QString, origin);
    QFETCH(bool, same);
    QCOMPARE(IsSameSite(url, origin), same);
}

void TestNetCheck::proxyLine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("logText"); // empty: the line is refused
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("host and port")
        << u"proxy.local:3128"_s << u"proxy.local:3128"_s << QString() << QString();
    QTest::newRow("blanks around")
        << u" \t10.0.0.1:8080 "_s << u"10.0.0.1:8080"_s << QString() << QString();
    QTest::newRow("account") << u"user:secretpw@proxy.local:3128"_s << u"proxy.local:3128"_s
                             << u"user"_s << u"secretpw"_s;
    QTest::newRow("password with @ and :") << u"user:se@cret:pw@proxy.local:3128"_s
                                           << u"proxy.local:3128"_s << u"user"_s << u"se@cret:pw"_s;
    QTest::newRow("IPv6") << u"[::1]:3128"_s << u"[::1]:3128"_s << QString() << QString();
    QTest::newRow("no port") << u"proxy.local"_s << QString() << QString() << QString();
    QTest::newRow("empty port") << u"proxy.local:"_s << QString() << QString() << QString();
    QTest::newRow("two colons") << u"proxy.local:3128:1"_s << QString() << QString() << QString();
    QTest::newRow("port 0") << u"proxy.local:0"_s << QString() << QString() << QString();
    QTest::newRow("port too big") << u"proxy.local:65536"_s << QString() << QString() << QString();
    QTest::newRow("port not a number")
        << u"proxy.local:31x"_s << QString() << QString() << QString();
    QTest::newRow("no host") << u":3128"_s << QString() << QString() << QString();
    QTest::newRow("with a scheme")
        << u"http://proxy.local:3128"_s << QString() << QString() << QString();
    QTest::newRow("account without password")
        << u"user@proxy.local:3128"_s << QString() << QString() << QString();
    QTest::newRow("account without port, password kept out")
        << u"user:secretpw@proxy.local"_s << QString() << QString() << QString();
}

void TestNetCheck::proxyLine() {
    QFETCH(QString, line);
    QFETCH(QString, logText);
    QFETCH(QString, user);
    QFETCH(QString, password);
    const TProxyLine proxy = ParseProxyLine(line);
    QVERIFY(!proxy.Error.contains(u"secretpw"_s));
    if (logText.isEmpty()) {
        QVERIFY(!proxy.Error.isEmpty());
        return;
    }
    QVERIFY2(proxy.Error.isEmpty(), qPrintable(proxy.Error));
    QCOMPARE(proxy.LogText(), logText);
    QCOMPARE(proxy.CurlProxy(), "http://" + logText.toUtf8());
    QCOMPARE(proxy.User, user);
    QCOMPARE(proxy.Password, password);
}

void TestNetCheck::proxyFile_data() {
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("logText");    // empty: no proxy; "!": refused
    QTest::newRow("no file") << QByteArray() << QString();
    QTest::newRow("empty file") << QByteArray("") << QString();
    QTest::newRow("blank first line") << QByteArray(" \r\nproxy:1\r\n") << QString();
    QTest::newRow("first line counts") << QByteArray("proxy:1\r\nother:2\r\n") << u"proxy:1"_s;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFproxy:1") << u"proxy:1"_s;
    QTest::newRow("no colon is refused, not ignored")
        << QByteArray("proxy\r\nother:2\r\n") << u"!"_s;
    QTest::newRow("refusal keeps the password out") << QByteArray("user:secretpw@proxy") << u"!"_s;
}

void TestNetCheck::proxyFile() {
    QFETCH(QByteArray, content);
    QFETCH(QString, logText);
    QTemporaryDir dir;
    const QString path = dir.path() + u"/proxy.txt"_s;
    if (!content.isNull())
        WriteFile(path, content);
    try {
        const std::optional<TProxyLine> proxy = ReadProxyFile(path);
        QVERIFY2(logText != u"!"_s, "the line was accepted");
        QCOMPARE(proxy ? proxy->LogText() : QString(), logText);
    } catch (const RunError &e) {
        QVERIFY2(logText == u"!"_s, qPrintable(e.Message()));
        QVERIFY(e.Message().contains(path));
        QVERIFY(e.Message().contains(u"host:port"_s));
        QVERIFY(!e.Message().contains(u"secretpw"_s));
    }
}

void TestNetCheck::clientCertificate_data() {
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("passPhrase");
    QTest::addColumn<QString>("reason"); // empty: loads
    const QString pass = u"qembrite"_s;
    QTest::newRow("the installation's pair")
        << u"01cert.pem"_s << u"01key.pem"_s << pass << QString();
    QTest::newRow("absolute names")
        << CertsDir() + u"/01cert.pem"_s << CertsDir() + u"/01key.pem"_s << pass << QString();
    QTest::newRow("wrong pass phrase")
        << u"01cert.pem"_s << u"01key.pem"_s << u"s3cret-Phrase"_s << u"не открывается"_s;
    QTest::newRow("no certificate file")
        << u"nosuch.pem"_s << u"01key.pem"_s << pass << u"нет файла nosuch.pem"_s;
    QTest::newRow("no key file") << u"01cert.pem"_s << u"nosuch.pem"_s << pass
                                 << u"нет файла nosuch.pem"_s;
    QTest::newRow("a key where the certificate should be")
        << u"01key.pem"_s << u"01key.pem"_s << pass << u"нет сертификата"_s;
    QTest::newRow("key of another certificate")
        << u"01cert.pem"_s << u"rogue-key.pem"_s << pass << u"не подходит"_s;
}

void TestNetCheck::clientCertificate() {
    QFETCH(QString, cert);
    QFETCH(QString, key);
    QFETCH(QString, passPhrase);
    QFETCH(QString, reason);
    const QString error = CheckClientCertificate(cert, key, passPhrase);
    if (reason.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        return;
    }
    // One message: both files, the folder they were looked for in, what went wrong.
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY2(error.contains(cert + u" и ключ "_s + key + u" из папки "_s + CertsDir() + u':'),
             qPrintable(error));
    QVERIFY(!error.contains(passPhrase));
}

void TestNetCheck::certificateFoundNowhere() {
    // Looked for in two folders and found in neither: the text names both.
    QTemporaryDir empty;
    QVERIFY(QDir::setCurrent(empty.path()));
    const QString error = CheckClientCertificate(u"01cert.pem"_s, u"01key.pem"_s, u"qembrite"_s,
                                                 {empty.path() + u'/', u"/opt/foltrin/"_s});
    QVERIFY(QDir::setCurrent(CertsDir()));
    QVERIFY2(error.startsWith(u"Не удалось загрузить клиентский сертификат 01cert.pem и ключ "
                              u"01key.pem ни из одной из папок "_s +
                              empty.path() + u"/, /opt/foltrin/: "_s),
             qPrintable(error));
}

QTEST_GUILESS_MAIN(TestNetCheck)
#include "tst_netcheck.moc"
