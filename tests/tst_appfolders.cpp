// The program folder of an installed program and the search for the TLS client certificate.
#include "scraper/run/appfolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

class TestAppFolders : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init();
    void programFolder_data();
    void programFolder();
    void realWritableExecutableFolder();
    void certificates_data();
    void certificates();

  private:
    void Touch(const QString &path) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAppFolders::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("HOME", (m_dir->path() + u"/home"_s).toLocal8Bit());
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("FOLTRIN_HOME");
}

void TestAppFolders::programFolder_data() {
    QTest::addColumn<QString>("homeOption");   // foltrin-cli's --home, relative to the temp dir
    QTest::addColumn<QString>("homeVariable"); // FOLTRIN_HOME; "-": unset; else relative
    // The executable's folder, relative to the temp dir: "bin" may be written to, "ro-bin" not;
    // or an absolute path, which may be written to (by root).
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("xdgDataHome"); // "-": unset; else relative to the temp dir
    QTest::addColumn<QString>("expected");    // relative to the temp dir; empty: an error
    QTest::newRow("--home over a writable executable folder")
        << u"opt"_s << u"-"_s << u"bin"_s << u"-"_s << u"opt/"_s;
    QTest::newRow("--home over an installed executable")
        << u"opt"_s << u"-"_s << u"ro-bin"_s << u"xdg"_s << u"opt/"_s;
    QTest::newRow("--home over FOLTRIN_HOME")
        << u"opt"_s << u"env"_s << u"bin"_s << u"xdg"_s << u"opt/"_s;
    QTest::newRow("FOLTRIN_HOME over a writable executable folder")
        << QString() << u"env"_s << u"bin"_s << u"xdg"_s << u"env/"_s;
    QTest::newRow("FOLTRIN_HOME over an installed executable")
        << QString() << u"env"_s << u"ro-bin"_s << u"xdg"_s << u"env/"_s;
    QTest::newRow("empty FOLTRIN_HOME names no folder")
        << QString() << QString() << u"bin"_s << u"xdg"_s << u"bin/"_s;
    QTest::newRow("writable executable folder")
        << QString() << u"-"_s << u"bin"_s << u"xdg"_s << u"bin/"_s;
    QTest::newRow("installed: XDG_DATA_HOME")
        << QString() << u"-"_s << u"ro-bin"_s << u"xdg"_s << u"xdg/foltrin/"_s;
    QTest::newRow("installed: XDG_DATA_HOME unset")
        << QString() << u"-"_s << u"ro-bin"_s << u"-"_s << u"home/.local/share/foltrin/"_s;
    QTest::newRow("installed: relative XDG_DATA_HOME is ignored")
        << QString() << u"-"_s << u"ro-bin"_s << u"!relative"_s << u"home/.local/share/foltrin/"_s;
    QTest::newRow("installed: the folder cannot be created")
        << QString() << u"-"_s << u"ro-bin"_s << u"a-file"_s << QString();
    QTest::newRow("installed, run by root, who may write to /usr/bin")
        << QString() << u"-"_s << u"/usr/bin"_s << u"xdg"_s << u"xdg/foltrin/"_s;
}

void TestAppFolders::programFolder() {
    QFETCH(QString, homeOption);
    QFETCH(QString, homeVariable);
    QFETCH(QString, executable);
    QFETCH(QString, xdgDataHome);
    QFETCH(QString, expected);
    const QString root = m_dir->path() + u'/';
    Touch(root + u"a-file"_s);
    if (xdgDataHome.startsWith(u'!'))
        qputenv("XDG_DATA_HOME", xdgDataHome.mid(1).toLocal8Bit());
    else if (xdgDataHome != u"-"_s)
        qputenv("XDG_DATA_HOME", (root + xdgDataHome).toLocal8Bit());
    if (homeVariable != u"-"_s)
        qputenv("FOLTRIN_HOME",
                homeVariable.isEmpty() ? QByteArray() : (root + homeVariable).toLocal8Bit());
    QStringList asked;
    const bool system = executable.startsWith(u'/');
    const TProgramFolder folder = FindProgramFolder(
        system ? executable : root + executable,
        homeOption.isEmpty() ? QString() : root + homeOption, [&](const QString &f) {
            asked << f;
            return !f.endsWith(u"ro-bin"_s);
        });
    if (expected.isEmpty()) {
        QVERIFY(folder.Path.isEmpty());
        QVERIFY2(folder.Error.contains(root + u"a-file/foltrin"_s), qPrintable(folder.Error));
        return;
    }
    QVERIFY2(folder.Error.isEmpty(), qPrintable(folder.Error));
    QCOMPARE(folder.Path, root + expected);
    // A folder the user named is taken as it is, and never asked about; nor is a system folder.
    const bool named = !homeOption.isEmpty() || (!homeVariable.isEmpty() && homeVariable != u"-"_s);
    QCOMPARE(asked.isEmpty(), named || system);
    // The per-user folder is there on first start, so that keys.txt can be saved at close, and
    // made only when it is the one taken.
    const bool perUser = expected.startsWith(u"xdg"_s) || expected.startsWith(u"home"_s);
    QCOMPARE(QFileInfo(folder.Path).isDir(), perUser);
    QCOMPARE(QFileInfo::exists(root + u"xdg/foltrin"_s) ||
                 QFileInfo::exists(root + u"home/.local/share/foltrin"_s),
             perUser);
}

void TestAppFolders::realWritableExecutableFolder() {
    const TProgramFolder folder = FindProgramFolder(m_dir->path());
    QCOMPARE(folder.Path, m_dir->path() + u'/');
}

void TestAppFolders::certificates_data() {
    QTest::addColumn<QStringList>("files"); // relative to the temp dir
    QTest::addColumn<bool>("sameFolder");   // the current folder is the program folder
    QTest::addColumn<QString>("foundIn");   // "cwd", "home" or empty: not found
    QTest::newRow("both in the current folder")
        << QStringList{u"cwd/01cert.pem"_s, u"cwd/01key.pem"_s} << false << u"cwd"_s;
    QTest::newRow("both in the program folder")
        << QStringList{u"home/01cert.pem"_s, u"home/01key.pem"_s} << false << u"home"_s;
    QTest::newRow("the current folder comes first")
        << QStringList{u"cwd/01cert.pem"_s, u"cwd/01key.pem"_s, u"home/01cert.pem"_s,
                       u"home/01key.pem"_s}
        << false << u"cwd"_s;
    QTest::newRow("a pair is never taken from two folders")
        << QStringList{u"cwd/01cert.pem"_s, u"home/01key.pem"_s} << false << QString();
    QTest::newRow("a folder named like the key is not the key")
        << QStringList{u"cwd/01cert.pem"_s, u"cwd/01key.pem/x"_s} << false << QString();
    QTest::newRow("none") << QStringList{} << false << QString();
    QTest::newRow("started in the program folder")
        << QStringList{u"home/01cert.pem"_s, u"home/01key.pem"_s} << true << u"home"_s;
}

void TestAppFolders::certificates() {
    QFETCH(QStringList, files);
    QFETCH(bool, sameFolder);
    QFETCH(QString, foundIn);
    const QString root = m_dir->path() + u'/';
    for (const QString &f : files)
        Touch(root + f);
    QVERIFY(QDir().mkpath(root + u"cwd"_s) && QDir().mkpath(root + u"home"_s));
    // Folders as the front ends pass them: the current one without, the program one with "/".
    const QString cwd = sameFolder ? root + u"home"_s : root + u"cwd"_s;
    const TCertificateFiles found = FindCertificateFiles(cwd, root + u"home/"_s);
    const QStringList searched = sameFolder ? QStringList{root + u"home/"_s}
                                            : QStringList{root + u"cwd/"_s, root + u"home/"_s};
    QCOMPARE(found.Searched, searched);
    QCOMPARE(found.Found(), !foundIn.isEmpty());
    if (foundIn.isEmpty()) {
        QVERIFY(found.CertFile.isEmpty() && found.KeyFile.isEmpty());
        return;
    }
    QCOMPARE(found.CertFile, root + foundIn + u"/01cert.pem"_s);
    QCOMPARE(found.KeyFile, root + foundIn + u"/01key.pem"_s);
}

QTEST_GUILESS_MAIN(TestAppFolders)
#include "tst_appfolders.moc"
