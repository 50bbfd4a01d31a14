// Settings from the environment or settings.ini: the environment wins, a value nobody can read
// keeps the default.

#include "scraper/run/settings.h"

#include <QDir>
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
    void writtenValuesReadBack();
    void unwritableFolder();
    void mailGroup_data();
    void mailGroup();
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

// What the settings dialog writes is what a run reads, whatever the characters; the rest of the
// file stays, and an emptied value gives the default back.
void TestSettings::writtenValuesReadBack() {
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    QFile file(folder + u"settings.ini"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[net]\nstall_seconds=7\n[ui]\npublished_from=01.12.2026\n");
    file.close();

    TSettingsFileValues v;
    v.PortalOrigin = u"https://portal.example:8443"_s;
    v.Layout = u"разметка; моя.json"_s;
    v.CaFile = u"certs/ca, 2.pem"_s;
    v.TlsKeyPassPhrase = u" пароль;=#\"x\\ "_s;
    QCOMPARE(v.Write(folder), QString());
    const TSettings s = TSettings::Load(folder);
    QCOMPARE(s.PortalOrigin, v.PortalOrigin);
    QCOMPARE(s.Layout, folder + v.Layout);
    QCOMPARE(s.CaFile, folder + v.CaFile);
    QCOMPARE(s.TlsKeyPassPhrase, v.TlsKeyPassPhrase);
    QCOMPARE(s.StallSeconds, 7);
    const TSettingsFileValues read = TSettingsFileValues::Read(folder);
    QCOMPARE(read.Layout, v.Layout); // as written, not resolved
    QCOMPARE(read.TlsKeyPassPhrase, v.TlsKeyPassPhrase);

    v.TlsKeyPassPhrase.clear();
    v.Layout.clear();
    QCOMPARE(v.Write(folder), QString());
    QCOMPARE(TSettings::Load(folder).TlsKeyPassPhrase, TSettings::DefaultTlsKeyPassPhrase());
    QCOMPARE(TSettings::Load(folder).Layout, QString());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("published_from=01.12.2026") && !text.contains("key_passphrase"),
             text.constData());
}

void TestSettings::unwritableFolder() {
    // A settings.ini nobody can write, root included: a folder of that name.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"settings.ini"_s));
    TSettingsFileValues v;
    v.PortalOrigin = u"https://portal.example"_s;
    QVERIFY(v.Write(dir.path() + u'/').contains(u"settings.ini"_s));
}

// [mail] as a person writes it: an unquoted list of addresses (which the ini reader hands over
// as a list), a quoted password with a semicolon, the password from the environment instead.
void TestSettings::mailGroup_data() {
    QTest::addColumn<QByteArray>("ini"); // the [mail] section's lines
    QTest::addColumn<QByteArray>("env"); // FOLTRIN_MAIL_PASSWORD, unset when empty
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QString>("password");

    QTest::newRow("unquoted list")
        << QByteArray("to=a@x.ru, Директор <b@y.ru>\npassword=pw") << QByteArray()
        << QStringList{u"a@x.ru"_s, u"Директор <b@y.ru>"_s} << u"pw"_s;
    QTest::newRow("quoted, one address") << QByteArray("to=\"a@x.ru\"\npassword=\"p;w#1\"")
                                         << QByteArray() << QStringList{u"a@x.ru"_s} << u"p;w#1"_s;
    QTest::newRow("environment beats the file")
        << QByteArray("to=a@x.ru,,b@y.ru\npassword=old") << QByteArray("new")
        << QStringList{u"a@x.ru"_s, u"b@y.ru"_s} << u"new"_s;
}

void TestSettings::mailGroup() {
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, env);
    QFETCH(QStringList, to);
    QFETCH(QString, password);

    QTemporaryDir dir;
    QFile file(dir.path() + QStringLiteral("/settings.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[mail]\nurl=smtp://mail.example:587\nca_file=mail-ca.pem\n" + ini + "\n");
    file.close();
    if (env.isEmpty())
        qunsetenv("FOLTRIN_MAIL_PASSWORD");
    else
        qputenv("FOLTRIN_MAIL_PASSWORD", env);
    const TMailSettings mail = TSettings::Load(dir.path() + u'/').Mail;
    qunsetenv("FOLTRIN_MAIL_PASSWORD");
    QCOMPARE(mail.Url, u"smtp://mail.example:587"_s);
    QCOMPARE(mail.To, to);
    QCOMPARE(mail.Password, password);
    QCOMPARE(mail.CaFile, dir.path() + u"/mail-ca.pem"_s);
    QVERIFY(!mail.OnFailure && mail.Attach);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
