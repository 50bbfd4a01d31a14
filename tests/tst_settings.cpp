// Settings from the environment or settings.ini: the environment wins, a value nobody can read
// keeps the default.

#include "scraper/run/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

namespace {
// The settings of a folder whose settings.ini holds ini, with the environment variable variable
// set to env (unset when env is empty) while they are read.
TSettings LoadWith(const QString &folder, const QByteArray &ini, const char *variable,
                   const QByteArray &env) {
    // The folder comes without a trailing slash; one is added here for the file and again for
    // Load.
    QFile file(folder + QStringLiteral("/settings.ini"));
    // qFatal ends the whole run. QVERIFY cannot be used here, as it returns without a value and
    // this function has to return settings.
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size())
        qFatal("cannot write settings.ini");
    // Closing flushes the buffered text, without which Load could read an incomplete file.
    file.close();
    // Removing the variable, rather than leaving it alone, keeps a value from the surrounding
    // environment out of rows that expect none.
    if (env.isEmpty())
        qunsetenv(variable);
    else
        qputenv(variable, env);
    const TSettings settings = TSettings::Load(folder + u'/');
    // The environment belongs to the process, so a value left here would reach the rows and tests
    // that follow.
    qunsetenv(variable);
    return settings;
}
} // namespace

// Each test writes its own settings.ini into a temporary folder and loads from there. Environment
// variables are set only around the load.
class TestSettings : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void xlsxSwitch_data();
    void xlsxSwitch();
    void filesAndRetries_data();
    void filesAndRetries();
    void writtenValuesReadBack();
    void unwritableFolder();
    void storeSettings_data();
    void storeSettings();
    void serverUrl_data();
    void serverUrl();
    void mailGroup_data();
    void mailGroup();
};

void TestSettings::xlsxSwitch_data() {
    QTest::addColumn<QByteArray>("ini"); // the [output] section's xlsx line, if any
    QTest::addColumn<QByteArray>("env"); // FOLTRIN_XLSX, unset when empty
    QTest::addColumn<bool>("xlsx");

    // With neither source set the switch is on, so the rows expecting false prove that a value was
    // really read.
    QTest::newRow("nothing set: on") << QByteArray() << QByteArray() << true;
    QTest::newRow("ini off") << QByteArray("xlsx=false") << QByteArray() << false;
    QTest::newRow("ini 0") << QByteArray("xlsx=0") << QByteArray() << false;
    QTest::newRow("environment beats ini") << QByteArray("xlsx=false") << QByteArray("yes") << true;
    QTest::newRow("environment off, any case") << QByteArray() << QByteArray("OFF") << false;
    // The default is true, so a reader that took unknown words for false would fail here.
    QTest::newRow("unreadable value keeps the default")
        << QByteArray("xlsx=nein") << QByteArray() << true;
}

void TestSettings::xlsxSwitch() {
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, env);
    QFETCH(bool, xlsx);

    QTemporaryDir dir;
    // The section header is written even when the row has no line for it, so the first row also
    // covers an empty section.
    QCOMPARE(LoadWith(dir.path(), "[output]\n" + ini + "\n", "FOLTRIN_XLSX", env).Xlsx, xlsx);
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
    // Zero is a value in its own right, not a sign for unset. Only the negative number in the next
    // row falls back to 30.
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
    // FOLTRIN_CA_FILE=ca.pem splits at the first equals sign, and mid then skips the name and that
    // sign to give ca.pem. The name is used only when env is not empty.
    const QByteArray name = env.left(env.indexOf('='));
    if (!env.isEmpty())
        qputenv(name.constData(), env.mid(name.size() + 1));
    const TSettings s = TSettings::Load(dir.path() + u'/');
    // Done before the comparisons, because a failing QCOMPARE returns at once and would leave the
    // variable set for the next row.
    if (!env.isEmpty())
        qunsetenv(name.constData());
    // The temporary folder is known only now, so @/certs/ca.pem gets its real path here. An empty
    // string or a path without the marker passes through unchanged.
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
    // Neither key is among the values set below. The first is checked through Load, the second in
    // the raw text at the end.
    file.write("[net]\nstall_seconds=7\n[ui]\npublished_from=01.12.2026\n");
    file.close();

    // The values hold characters that an ini file may treat specially: semicolon, comma, equals
    // sign, hash, quote, backslash, and spaces at both ends, besides Cyrillic letters.
    TSettingsFileValues v;
    v.PortalOrigin = u"https://portal.example:8443"_s;
    v.Layout = u"разметка; моя.json"_s;
    v.CaFile = u"certs/ca, 2.pem"_s;
    v.TlsKeyPassPhrase = u" пароль;=#\"x\\ "_s;
    // Write returns an error text, and an empty string means success.
    QCOMPARE(v.Write(folder), QString());
    const TSettings s = TSettings::Load(folder);
    QCOMPARE(s.PortalOrigin, v.PortalOrigin);
    // Load puts the program folder before a relative name, while Read below returns the name as
    // written. A dialog that wrote back the resolved path would tie the file to one folder.
    QCOMPARE(s.Layout, folder + v.Layout);
    QCOMPARE(s.CaFile, folder + v.CaFile);
    QCOMPARE(s.TlsKeyPassPhrase, v.TlsKeyPassPhrase);
    QCOMPARE(s.StallSeconds, 7);
    const TSettingsFileValues read = TSettingsFileValues::Read(folder);
    QCOMPARE(read.Layout, v.Layout); // as written, not resolved
    QCOMPARE(read.TlsKeyPassPhrase, v.TlsKeyPassPhrase);

    // The second write goes over the first, so it has to take away two values that are already in
    // the file.
    v.TlsKeyPassPhrase.clear();
    v.Layout.clear();
    QCOMPARE(v.Write(folder), QString());
    QCOMPARE(TSettings::Load(folder).TlsKeyPassPhrase, TSettings::DefaultTlsKeyPassPhrase());
    QCOMPARE(TSettings::Load(folder).Layout, QString());
    // The same QFile object, closed since the first write, opens the path again and so sees what
    // Write left there.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The passphrase key must be gone altogether, not kept with an empty value, while the line
    // that Write was never given is still there.
    QVERIFY2(text.contains("published_from=01.12.2026") && !text.contains("key_passphrase"),
             text.constData());
}

void TestSettings::unwritableFolder() {
    // A settings.ini nobody can write, root included: a folder of that name.
    QTemporaryDir dir;
    // Permission bits would not stop root, but a folder cannot be opened for writing as a file by
    // anybody.
    QVERIFY(QDir(dir.path()).mkdir(u"settings.ini"_s));
    TSettingsFileValues v;
    v.PortalOrigin = u"https://portal.example"_s;
    // The text must name the file. An empty result, which means success, fails this check as well.
    QVERIFY(v.Write(dir.path() + u'/').contains(u"settings.ini"_s));
}

void TestSettings::storeSettings_data() {
    QTest::addColumn<QByteArray>("ini");       // the [store] section's lines
    QTest::addColumn<QStringList>("env");      // NAME=value
    QTest::addColumn<QStringList>("expected"); // url, password, user

    // Without a user in either source the name comes from USER, and an empty URL stands for the
    // local file.
    QTest::newRow("nothing set: the local file, the login name")
        << QByteArray() << QStringList{u"USER=anna"_s}
        << QStringList{QString(), QString(), u"anna"_s};
    QTest::newRow("settings.ini")
        << QByteArray("url=postgresql://team@db:5432/notices\npassword=s3cret\nuser=boris")
        << QStringList{u"USER=anna"_s}
        << QStringList{u"postgresql://team@db:5432/notices"_s, u"s3cret"_s, u"boris"_s};
    // All three values are in both sources, so each one has to be overridden by itself.
    QTest::newRow("the environment wins")
        << QByteArray("url=postgresql://team@db/notices\npassword=old\nuser=boris")
        << QStringList{u"FOLTRIN_STORE=postgresql://night@db2/notices"_s,
                       u"FOLTRIN_STORE_PASSWORD=new"_s, u"FOLTRIN_STORE_USER=vera"_s}
        << QStringList{u"postgresql://night@db2/notices"_s, u"new"_s, u"vera"_s};
}

void TestSettings::storeSettings() {
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, env);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QFile file(dir.path() + QStringLiteral("/settings.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[store]\n" + ini + "\n");
    file.close();
    // USER belongs to the process and not to this program, so it is saved here and put back after
    // the load.
    const QByteArray saved = qgetenv("USER");
    // The first section is the name. The second call takes everything after the first equals sign,
    // so a value may contain further ones.
    for (const QString &pair : env)
        qputenv(pair.section(u'=', 0, 0).toUtf8().constData(), pair.section(u'=', 1).toUtf8());
    const TSettings s = TSettings::Load(dir.path() + u'/');
    // All three are cleared whichever of them the row set, and before any comparison can return
    // early.
    for (const char *name : {"FOLTRIN_STORE", "FOLTRIN_STORE_PASSWORD", "FOLTRIN_STORE_USER"})
        qunsetenv(name);
    qputenv("USER", saved);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE((QStringList{s.StoreUrl, s.StorePassword, s.StoreUser}), expected);
    const TStoreLocation store = s.Store(dir.path() + u'/');
    // The URL alone decides between server and file. LocalPath is filled in either way, even when
    // a server is used.
    QCOMPARE(store.OnServer(), !expected[0].isEmpty());
    QCOMPARE(store.LocalPath, dir.path() + u"/notices.sqlite"_s);
}

// A server URL becomes the client library's connection string: nothing in it may add an option
// of its own (a password, another host) or carry the password.
void TestSettings::serverUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown"); // host:port/dbname; empty: refused
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("options");

    // The URL's own options come first, and the time-out and keepalive defaults follow because the
    // URL sets none of them.
    QTest::newRow("all parts, sslmode")
        << u"postgresql://team@db.office:5433/notices?sslmode=require"_s
        << u"db.office:5433/notices"_s << u"team"_s
        << u"sslmode=require;connect_timeout=10;keepalives=1;keepalives_idle=30;"
           u"keepalives_interval=10;keepalives_count=3"_s;
    // The time-out of 3 replaces the default of 10, and one keepalive option given by the user
    // leaves out all four defaults. The missing port becomes 5432, and the shorter scheme name is
    // accepted.
    QTest::newRow("default port, own time-out and keepalives")
        << u"postgres://db/notices?connect_timeout=3&keepalives_idle=5"_s << u"db:5432/notices"_s
        << QString() << u"connect_timeout=3;keepalives_idle=5"_s;
    // A password is refused rather than silently dropped.
    QTest::newRow("password in the URL")
        << u"postgresql://team:s3cret@db/notices"_s << QString() << QString() << QString();
    QTest::newRow("password as an option")
        << u"postgresql://team@db/notices?password=s3cret"_s << QString() << QString() << QString();
    // %20 decodes to a space, which separates options in a PostgreSQL connection string, so the
    // value would go on as host=evil.
    QTest::newRow("a value that would start an option of its own")
        << u"postgresql://team@db/notices?sslmode=require%20host=evil"_s << QString() << QString()
        << QString();
    // A quote delimits values in the same string, so it is refused too.
    QTest::newRow("a quote in a value") << u"postgresql://team@db/notices?application_name=a'b"_s
                                        << QString() << QString() << QString();
    QTest::newRow("no database") << u"postgresql://team@db"_s << QString() << QString()
                                 << QString();
    QTest::newRow("another scheme")
        << u"mysql://team@db/notices"_s << QString() << QString() << QString();
}

void TestSettings::serverUrl() {
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QFETCH(QString, user);
    QFETCH(QString, options);
    TServerAddress address;
    const QString error = ParseServerUrl(url, address);
    // An empty shown marks a row that must be refused. The error may not repeat the password, and
    // the address is not looked at.
    if (shown.isEmpty()) {
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.contains(u"s3cret"_s), qPrintable(error));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Shown gives host and port only, so the database name is added to match the column.
    QCOMPARE(address.Shown() + u'/' + address.Database, shown);
    QCOMPARE(address.User, user);
    QCOMPARE(address.Options, options);
}

// [mail] as a person writes it: an unquoted list of addresses (which the ini reader hands over
// as a list), a quoted password with a semicolon, the password from the environment instead.
void TestSettings::mailGroup_data() {
    QTest::addColumn<QByteArray>("ini"); // the [mail] section's lines
    QTest::addColumn<QByteArray>("env"); // FOLTRIN_MAIL_PASSWORD, unset when empty
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QString>("password");

    // The comma separates the entries, and the space after it is not part of the second one. A
    // display name with its angle brackets stays in one piece.
    QTest::newRow("unquoted list")
        << QByteArray("to=a@x.ru, Директор <b@y.ru>\npassword=pw") << QByteArray()
        << QStringList{u"a@x.ru"_s, u"Директор <b@y.ru>"_s} << u"pw"_s;
    // The quotes delimit the values and are not part of them, so p;w#1 must come back whole,
    // semicolon and hash included.
    QTest::newRow("quoted, one address") << QByteArray("to=\"a@x.ru\"\npassword=\"p;w#1\"")
                                         << QByteArray() << QStringList{u"a@x.ru"_s} << u"p;w#1"_s;
    // The doubled comma leaves an empty entry, which is dropped: two addresses result, not three.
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
    // The fixed lines and the row's own lines share one section, so every row also checks the
    // server URL and the certificate file.
    const TMailSettings mail =
        LoadWith(dir.path(),
                 "[mail]\nurl=smtp://mail.example:587\nca_file=mail-ca.pem\n" + ini + "\n",
                 "FOLTRIN_MAIL_PASSWORD", env)
            .Mail;
    QCOMPARE(mail.Url, u"smtp://mail.example:587"_s);
    QCOMPARE(mail.To, to);
    QCOMPARE(mail.Password, password);
    // A relative name under [mail] is resolved against the program folder, as the one under [tls]
    // is.
    QCOMPARE(mail.CaFile, dir.path() + u"/mail-ca.pem"_s);
    // No row sets either switch, so these are the defaults: no mail on failure, attachments on.
    QVERIFY(!mail.OnFailure && mail.Attach);
}

// Supplies a main function with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
