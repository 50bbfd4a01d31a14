// --help and --version of both programs: they answer and exit, and never start a run or write
// a file (the window used to take "--help" as a reason to start a run).
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Each data row starts a real program in its own process with three fresh directories, then checks
// the exit, the first output line and that the directories are still empty.
class TestCommands : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void answersAndExits_data();
    void answersAndExits();
};

void TestCommands::answersAndExits_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    // Program paths and the version are compiled in as macros, so the build must define all three.
    const QString window = QStringLiteral(FOLTRIN_WINDOW), cli = QStringLiteral(FOLTRIN_CLI);
    const QString version = QStringLiteral(FOLTRIN_VERSION);
    QTest::newRow("window --help") << window << QStringList{u"--help"_s}
                                   << u"usage: foltrin [pubdate=VALUE] [interval=SECONDS]"_s;
    // The option has to be honoured after a valid preset too, not just as the first argument.
    QTest::newRow("window --help after a preset")
        << window << QStringList{u"pubdate=today"_s, u"--help"_s}
        << u"usage: foltrin [pubdate=VALUE] [interval=SECONDS]"_s;
    QTest::newRow("window --version")
        << window << QStringList{u"--version"_s} << u"foltrin "_s + version;
    QTest::newRow("cli --version")
        << cli << QStringList{u"--version"_s} << u"foltrin-cli "_s + version;
    QTest::newRow("cli --help") << cli << QStringList{u"--help"_s}
                                << u"usage: foltrin-cli [--home DIR] [--phrases FILE] "
                                   u"[--published-to DD.MM.YYYY]"_s;
}

void TestCommands::answersAndExits() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    QTemporaryDir cwd, home, user;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"FOLTRIN_HOME"_s, home.path());
    env.insert(u"HOME"_s, user.path());
    // An inherited value could send data to a directory outside the three that are checked below.
    env.remove(u"XDG_DATA_HOME"_s);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd.path());
    p.start(program, arguments);
    // Returns false if the program fails to start or is still running after five seconds, as a
    // window left open would be.
    QVERIFY(p.waitForFinished(5000));
    // Checked first because exitCode means nothing after a crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(out.section(u'\n', 0, 0), firstLine);
    // Hidden entries count as well, so a dot file or dot directory left in HOME fails the row.
    for (const QTemporaryDir *d : {&cwd, &home, &user})
        QVERIFY2(QDir(d->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 qPrintable(d->path()));
}

// QProcess gets a QCoreApplication, and the test itself needs no display.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
