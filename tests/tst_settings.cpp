// Settings from the environment or settings.ini: the environment wins, a value nobody can read
// keeps the default.

#include "scraper/run/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

class TestSettings : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void xlsxSwitch_data();
    void xlsxSwitch();
    void filesAndRetries_data();
    void filesAndRetries();
};

void TestSettings::xlsxSwitch_data() {
    QTest::addColumn<QByteArray>("ini"); // the [output] section's xlsx line, if any
    QTest::addColumn<QByteArray>("env"); // FOLTRIN_XLSX, unset when empty
    QTest::addColumn<bool>("xlsx");

    QTest::newRow("nothing set: on") << QByteArray() << QByteArray() << true;
    QTest::newRow("ini off") << QByteArray("xlsx=false") << QByteArray() << false;
    QTest::newRow("ini 0") << QByteArray("xlsx=0") << QByteArray() << false;
    QTest::newRow("environment beats ini") << QByteArray("xlsx=false") << QByteArray("yes") << true;
    QTest::newRow("environment off, any case") << QByteArray() << QByteArray("OFF") << false;
    QTest::newRow("unreadable value keeps the default")
        << QByteArray("xlsx=nein") << QByteArray() << true;
}

void TestSettings::xlsxSwitch() {
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, env);
    QFETCH(bool, xlsx);

    QTemporaryDir dir;
    QFile file(dir.path() + QStringLiteral("/settings.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[output]\n" + ini + "\n");
    file.close();
    if (env.isEmpty())
        qunsetenv("FOLTRIN_XLSX");
    else
        qputenv("FOLTRIN_XLSX", env);
    QCOMPARE(TSettings::Load(dir.path() + u'/').Xlsx, xlsx);
    qunsetenv("FOLTRIN_XLSX");
}

// A file named in settings.ini lies in the program folder, whatever folder the program runs in;
// one named in the environment is taken as it stands.
void TestSettings::filesAndRetries_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("env"); // NAME=VALUE, none when empty
    QTest::addColumn<QString>("caFile"); // "@/" stands for the program folder
    QTest::addColumn<int>("retryMax");

    QTest::newRow("defaults") << QByteArray() << QByteArray() << QString() << 30;
    QTest::newRow("relative CA file")
        << QByteArray("[tls]\nca_file=certs/ca.pem\n") << QByteArray() << u"@/certs/ca.pem"_s << 30;
    QTest::newRow("absolute CA file")
        << QByteArray("[tls]\nca_file=/etc/ca.pem\n") << QByteArray() << u"/etc/ca.pem"_s << 30;
    QTest::newRow("CA file from the environment")
        << QByteArray() << QByteArray("FOLTRIN_CA_FILE=ca.pem") << u"ca.pem"_s << 30;
    QTest::newRow("retries without back-off")
        << QByteArray("[net]\nretry_max_seconds=0\n") << QByteArray() << QString() << 0;
    QTest::newRow("negative back-off keeps the default")
        << QByteArray("[net]\nretry_max_seconds=-5\n") << QByteArray() << QString() << 30;
    QTest::newRow("environment beats ini")
        << QByteArray("[net]\nretry_max_seconds=9\n") << QByteArray("FOLTRIN_RETRY_MAX_SECONDS=1")
        << QString() << 1;
}

void TestSettings::filesAndRetries() {
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, env);
    QFETCH(QString, caFile);
    QFETCH(int, retryMax);

    QTemporaryDir dir;
    QFile file(dir.path() + QStringLiteral("/settings.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    const QByteArray name = env.left(env.indexOf('='));
    if (!env.isEmpty())
        qputenv(name.constData(), env.mid(name.size() + 1));
    const TSettings s = TSettings::Load(dir.path() + u'/');
    if (!env.isEmpty())
        qunsetenv(name.constData());
    QCOMPARE(s.CaFile, caFile.replace(u"@/"_s, dir.path() + u'/'));
    QCOMPARE(s.RetryMaxSeconds, retryMax);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
