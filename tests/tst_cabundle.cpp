// The portal's CA bundle over real TLS: a stand-in whose chain carries the bundled CAs' names
// under keys of our own is trusted only through a bundle holding its root, never when a CA file
// replaces the bundle, and a bundle that cannot be read stops the run before its first request.
#include "scraper/common/runerror.h"
#include "scraper/net/fetcher.h"
#include "scraper/run/settings.h"
#include "tests/support/portalstub.h"

#include <QTest>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
const QString NoticePath = u"/epz/order/notice/ea44/view/common-info.html?regNumber="_s;
} // namespace

class TestCaBundle : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void whoIsTrusted_data();
    void whoIsTrusted();
    void unreadableBundle_data();
    void unreadableBundle();

  private:
    // The settings a run gives its fetcher: the CA file as TSettings reads it, the bundle left
    // to the fetcher.
    FetcherSettings RunSettings() const;

    // Serving ru-server.pem: a certificate for 127.0.0.1 under a root and Sub CA named like the
    // bundled ones, sent with its Sub CA as the portal sends its chain.
    TPortalStub m_stub;
    QTemporaryDir m_home;
};

void TestCaBundle::initTestCase() {
    // The client certificate files are looked up in the current folder.
    QVERIFY(QDir::setCurrent(CertsDir()));
    m_stub.UseCertificate(u"ru-server"_s);
    m_stub.AddNotice(NoticePath + u"1"_s, "<html>Извещение</html>");
    m_stub.AddNotice(NoticePath + u"cut"_s, "<html>Извещение</html>");
    m_stub.AddFault(NoticePath + u"cut"_s, u"cut x1"_s);
    QVERIFY(m_stub.Start());
    const QByteArray root = ReadAll(CertsDir() + u"/ru-root.pem"_s);
    const QByteArray sub = ReadAll(CertsDir() + u"/ru-sub.pem"_s);
    WriteFile(m_home.filePath(u"root-and-sub.pem"_s), root + sub);
    WriteFile(m_home.filePath(u"root.pem"_s), root);
    WriteFile(m_home.filePath(u"sub.pem"_s), sub);
}

void TestCaBundle::cleanup() {
    qunsetenv("FOLTRIN_CA_BUNDLE");
    qunsetenv("FOLTRIN_CA_FILE");
}

FetcherSettings TestCaBundle::RunSettings() const {
    const TSettings settings = TSettings::Load(m_home.path() + u'/');
    FetcherSettings s;
    s.PortalOrigin = m_stub.Origin();
    s.ProxyFile = m_home.filePath(u"proxy.txt"_s);
    s.TlsKeyPassPhrase = u"qembrite"_s;
    s.CaFile = settings.CaFile;
    s.StallSeconds = 5;
    return s;
}

void TestCaBundle::whoIsTrusted_data() {
    // FOLTRIN_CA_FILE: a file in the certificates folder, or none. FOLTRIN_CA_BUNDLE: a file in
    // the test's folder, or none for the program's own, the real CAs copied into the build tree.
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("bundle with the root and the Sub CA")
        << QString() << u"root-and-sub.pem"_s << u"1"_s << true;
    QTest::newRow("bundle with the root: the server sends its Sub CA")
        << QString() << u"root.pem"_s << u"1"_s << true;
    QTest::newRow("bundle with the Sub CA alone: no root, no trust")
        << QString() << u"sub.pem"_s << u"1"_s << false;
    QTest::newRow("the program's bundle: same names, other keys")
        << QString() << QString() << u"1"_s << false;
    QTest::newRow("a new connection after a cut one trusts the bundle again")
        << QString() << u"root-and-sub.pem"_s << u"cut"_s << true;
    QTest::newRow("a CA file of another CA replaces the bundle")
        << u"ca.pem"_s << u"root-and-sub.pem"_s << u"1"_s << false;
    QTest::newRow("a CA file with the root, the bundle missing and not needed")
        << u"ru-root.pem"_s << u"missing.pem"_s << u"1"_s << true;
}

void TestCaBundle::whoIsTrusted() {
    QFETCH(QString, caFile);
    QFETCH(QString, bundle);
    QFETCH(QString, notice);
    QFETCH(bool, trusted);
    if (!caFile.isEmpty())
        qputenv("FOLTRIN_CA_FILE", (CertsDir() + u'/' + caFile).toLocal8Bit());
    if (!bundle.isEmpty())
        qputenv("FOLTRIN_CA_BUNDLE", m_home.filePath(bundle).toLocal8Bit());

    TRecordingHost host;
    TRunFetcher fetcher(host, RunSettings());
    fetcher.Setup();
    QString page;
    const FetchOutcome outcome = fetcher.FetchPage(m_stub.Origin() + NoticePath + notice,
                                                   PageCategory::NoticePage, u"x"_s, page);
    const QStringList lines = host.Lines();
    QVERIFY2(outcome == (trusted ? FetchOutcome::Loaded : FetchOutcome::EndsRun),
             qPrintable(lines.join(u'\n')));
    if (trusted) {
        QCOMPARE(page, u"<html>Извещение</html>"_s);
    } else {
        // Refused for the server's certificate, not for anything else that could fail, and
        // not asked again: it would fail alike.
        const QString message = fetcher.Last().Message;
        QVERIFY2(message.startsWith(u"сертификат портала не прошёл проверку (SSL certificate "
                                    u"problem"_s),
                 qPrintable(message));
        QCOMPARE(fetcher.Requests(), 1);
    }
}

void TestCaBundle::unreadableBundle_data() {
    QTest::addColumn<QByteArray>("content"); // null: no such file
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("caFile"); // the file replaces the bundle (FOLTRIN_CA_FILE)
    QTest::newRow("no such file") << QByteArray() << false << false;
    QTest::newRow("a folder") << QByteArray() << true << false;
    QTest::newRow("empty") << QByteArray("") << false << false;
    QTest::newRow("no certificate in it")
        << QByteArray("# Russian Trusted Root CA\n") << false << false;
    QTest::newRow("a damaged certificate")
        << QByteArray("-----BEGIN CERTIFICATE-----\nMIIF!!!\n-----END CERTIFICATE-----\n") << false
        << false;
    QTest::newRow("no such CA file") << QByteArray() << false << true;
    QTest::newRow("CA file without a certificate") << QByteArray("x") << false << true;
}

void TestCaBundle::unreadableBundle() {
    QFETCH(QByteArray, content);
    QFETCH(bool, folder);
    QFETCH(bool, caFile);
    const QString path = m_home.filePath(u"broken/russian-trusted-ca.pem"_s);
    QDir(m_home.filePath(u"broken"_s)).removeRecursively();
    QVERIFY(QDir().mkpath(folder ? path : QFileInfo(path).absolutePath()));
    if (!content.isNull())
        WriteFile(path, content);
    qputenv(caFile ? "FOLTRIN_CA_FILE" : "FOLTRIN_CA_BUNDLE", path.toLocal8Bit());

    TRecordingHost host;
    TRunFetcher fetcher(host, RunSettings());
    try {
        fetcher.Setup();
        QFAIL("a bundle that cannot be read was taken");
    } catch (const RunError &e) {
        // Said once, with the file and the way out, before any request.
        QVERIFY2(e.Message().startsWith(
                     u"Не удалось прочитать сертификаты удостоверяющего центра портала из "_s +
                     path + u": "_s),
                 qPrintable(e.Message()));
        QVERIFY2(e.Message().contains(u"FOLTRIN_CA_FILE"_s), qPrintable(e.Message()));
    }
    QCOMPARE(fetcher.Requests(), 0);
}

QTEST_GUILESS_MAIN(TestCaBundle)
#include "tst_cabundle.moc"
