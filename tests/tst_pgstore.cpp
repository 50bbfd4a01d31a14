// The notice store on a real PostgreSQL server that several machines share: claims that let one
// run collect a notice, two foltrin-cli at once from two program folders writing every notice
// once, a third only-new run asking for none, the claims a killed run left, a server that stops
// answering, a row another session holds locked, --store-check, and the server down.
#include "scraper/store/maildigest.h"
#include "scraper/store/noticestore.h"
#include "tests/support/pgserver.h"
#include "tests/support/portalstub.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTest>

#include <csignal>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(foltrin::ClaimResult)

namespace {
const QString Ea44 = u"/epz/order/notice/ea44/view/common-info.html?regNumber="_s;
constexpr int SharedNotices = 8;

NoticeRecord Row(const QString &number, const QString &url) {
    NoticeRecord row;
    row[NoticeColumn::Number] = number;
    row[NoticeColumn::Title] = u"Бумага А4"_s;
    row[NoticeColumn::Url] = url;
    return row;
}

// The notice numbers of a result file's data rows (Windows-1251, ";"-separated, quoted).
QStringList NumbersIn(const QString &path) {
    QStringList numbers;
    QStringDecoder decode("windows-1251");
    const QStringList lines = QString(decode(ReadAll(path))).split(u"\r\n"_s, Qt::SkipEmptyParts);
    const int column = int(NoticeColumn::Number);
    for (const QString &line : lines.mid(1))
        numbers << line.mid(1, line.size() - 2).split(u"\";\""_s).value(column);
    return numbers;
}

// The number of the stand-in's notice 700 + i.
QString SharedNumber(int i) {
    return u"03731000001260007"_s + QString::number(10 + i);
}

// Runs sql with values on the test's own connection; false with why set.
bool Exec(TStoreConnection &check, const QString &sql, const QVariantList &values, QString *why) {
    QSqlQuery query(check.Database());
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (query.exec())
        return true;
    *why = query.lastError().text();
    return false;
}

// Every claim of the store as a run left it secondsAgo ago, and renewed no more.
bool AgeClaims(TStoreConnection &check, int secondsAgo, QString *why) {
    return Exec(check, u"UPDATE store_claims SET claimed_at = ?"_s,
                {NoticeStoreTime(QDateTime::currentDateTime().addSecs(-secondsAgo))}, why);
}

QStringList NoticeRequestsSince(const TPortalStub &stub, double since) {
    QThread::msleep(300); // the stand-in logs a request just after its answer
    QStringList targets;
    for (const RequestLogLine &r : stub.RequestsSince(since, 0))
        if (r.Target.startsWith(Ea44))
            targets << r.Target;
    return targets;
}
} // namespace

class TestPgStore : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void claimsAcrossMachines();
    void twoMachinesWriteEachNoticeOnce();
    void killedRunsClaims_data();
    void killedRunsClaims();
    void killedRunsNoticesCollectedElsewhere();
    void stoppedServer_data();
    void stoppedServer();
    void heldRowLock_data();
    void heldRowLock();
    void serverDown_data();
    void serverDown();

  private:
    TStoreLocation Location(const QString &home, const QString &database) const;
    void Start(QProcess &cli, const QString &home, const QStringList &args, const QString &database,
               int statementSeconds = 0);
    // What the run said until it said text (or timeoutMs passed).
    static QString SaidUntil(QProcess &cli, const QString &text, int timeoutMs = 30000);
    QString Finish(QProcess &cli, int timeoutMs = 60000);

    TPgServer m_server;
    TPortalStub m_stub;
};

void TestPgStore::initTestCase() {
    QString why;
    QVERIFY2(m_server.Start(&why), qPrintable(why));
    const QByteArray page = "<span class=\"cardMainInfo__status\">№ %1</span>"
                            "<span>Объект закупки</span><span>Бумага А4</span>";
    for (int i = 0; i < SharedNotices; ++i) {
        const QString target = Ea44 + QString::number(700 + i);
        m_stub.AddResult(u"Общая"_s, target);
        m_stub.AddNotice(target, QByteArray(page).replace("%1", "03731000001260007" +
                                                                    QByteArray::number(10 + i)));
    }
    QVERIFY(m_stub.Start(50));
}

TStoreLocation TestPgStore::Location(const QString &home, const QString &database) const {
    return {m_server.Url(database), m_server.Password(), u"anna"_s, home + u"/notices.sqlite"_s};
}

void TestPgStore::Start(QProcess &cli, const QString &home, const QStringList &args,
                        const QString &database, int statementSeconds) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"FOLTRIN_PORTAL_ORIGIN"_s, m_stub.Origin());
    env.insert(u"FOLTRIN_CA_FILE"_s, CertsDir() + u"/ca.pem"_s);
    env.insert(u"FOLTRIN_STORE"_s, m_server.Url(database));
    env.insert(u"FOLTRIN_STORE_PASSWORD"_s, m_server.Password());
    env.insert(u"LANG"_s, u"ru_RU.UTF-8"_s);
    env.insert(u"LC_ALL"_s, u"ru_RU.UTF-8"_s);
    if (statementSeconds > 0)
        env.insert(u"FOLTRIN_STORE_STATEMENT_SECONDS"_s, QString::number(statementSeconds));
    cli.setProcessEnvironment(env);
    cli.setWorkingDirectory(CertsDir());
    cli.start(QStringLiteral(FOLTRIN_CLI), QStringList{u"--home"_s, home} + args);
    QVERIFY(cli.waitForStarted(5000));
}

QString TestPgStore::SaidUntil(QProcess &cli, const QString &text, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    QByteArray said; // decoded whole: a read may end inside a letter
    while (!QString::fromUtf8(said).contains(text) && waited.elapsed() < timeoutMs &&
           cli.state() != QProcess::NotRunning) {
        cli.waitForReadyRead(100);
        said += cli.readAllStandardOutput();
    }
    return QString::fromUtf8(said);
}

// Everything the program said; the password is never part of it.
QString TestPgStore::Finish(QProcess &cli, int timeoutMs) {
    if (!cli.waitForFinished(timeoutMs)) {
        cli.kill();
        cli.waitForFinished(5000);
    }
    const QString said = QString::fromUtf8(cli.readAllStandardOutput()) +
                         QString::fromUtf8(cli.readAllStandardError());
    if (said.contains(m_server.Password()))
        qFatal("the store's password was shown");
    return said;
}

void TestPgStore::claimsAcrossMachines() {
    QString why;
    QVERIFY2(m_server.CreateDatabase(u"claims"_s, &why), qPrintable(why));
    QTemporaryDir homeA, homeB;
    const QString fileA = homeA.path() + u"/16.12.2026.csv"_s;
    const QString fileB = homeB.path() + u"/16.12.2026.csv"_s;
    const QString read = u"https://127.0.0.1:1/n?regNumber=1"_s;
    const QString unread = u"https://127.0.0.1:1/n?regNumber=2"_s;
    const QString killed = u"https://127.0.0.1:1/n?regNumber=3"_s;
    TNoticeStore a, b;
    a.Open(Location(homeA.path(), u"claims"_s));
    b.Open(Location(homeB.path(), u"claims"_s));
    a.StartRun(u"log-1.txt"_s, fileA);
    b.StartRun(u"log-1.txt"_s, fileB);

    // One run collects a notice; the other leaves it, and once it is recorded, knows it.
    QCOMPARE(a.Claim(read), ClaimResult::Won);
    QCOMPARE(b.Claim(read), ClaimResult::ClaimedElsewhere);
    QCOMPARE(a.Claim(read), ClaimResult::Won); // its own claim, asked for again
    a.Record(Row(u"1"_s, read), read, u"Бумага"_s, true, u"log-1.txt"_s, fileA);
    a.Commit();
    QCOMPARE(b.Claim(read), ClaimResult::Collected);
    // The mail after the run lists what it first wrote, read from the server.
    QList<DigestNotice> firsts;
    QVERIFY2(
        ReadNewNotices(Location(homeA.path(), u"claims"_s), u"log-1.txt"_s, {fileA}, &firsts, &why),
        qPrintable(why));
    QCOMPARE(firsts.size(), 1);
    QCOMPARE(firsts[0].Url, read);

    // A page that was not read as a notice is free for the next run once its run ended.
    QCOMPARE(a.Claim(unread), ClaimResult::Won);
    a.Record(Row(QString(), unread), unread, u"Бумага"_s, false, u"log-1.txt"_s, fileA);
    a.Commit();
    QCOMPARE(b.Claim(unread), ClaimResult::ClaimedElsewhere);
    a.EndRun(fileA);
    QCOMPARE(b.Claim(unread), ClaimResult::Won);

    // A run killed with a claim: others leave the notice until the next run of its folder, which
    // takes the claim over, and leaves the run under way on the other machine alone.
    a.StartRun(u"log-2.txt"_s, fileA);
    QCOMPARE(a.Claim(killed), ClaimResult::Won);
    a.Close();
    QCOMPARE(b.Claim(killed), ClaimResult::ClaimedElsewhere);
    TNoticeStore next;
    next.Open(Location(homeA.path(), u"claims"_s));
    next.RecoverUnendedRuns();
    next.StartRun(u"log-3.txt"_s, homeA.path() + u"/16.12.2026 (2).csv"_s);
    QCOMPARE(next.Claim(killed), ClaimResult::Won);
    QCOMPARE(b.Claim(killed), ClaimResult::ClaimedElsewhere);
    TStoreConnection check;
    QVERIFY2(m_server.Connect(check, &why, u"claims"_s), qPrintable(why));
    {
        QSqlQuery query(check.Database());
        query.prepare(u"SELECT ended FROM store_runs WHERE result_file = ?"_s);
        query.addBindValue(fileB);
        QVERIFY(query.exec() && query.next());
        QCOMPARE(query.value(0).toInt(), 0);
    }
}

void TestPgStore::twoMachinesWriteEachNoticeOnce() {
    QString why;
    QVERIFY2(m_server.CreateDatabase(u"team"_s, &why), qPrintable(why));
    QTemporaryDir homeA, homeB;
    for (const QTemporaryDir *home : {&homeA, &homeB})
        WriteFile(home->path() + u"/keys.txt"_s, "Общая");
    // A second between requests: the two runs overlap over the whole list.
    const QStringList args{u"--only-new"_s, u"--no-xlsx"_s, u"pubdate=05.03.2024"_s,
                           u"interval=1"_s};
    const double since = TPortalStub::NowMs();
    QProcess first, second;
    Start(first, homeA.path(), args, u"team"_s);
    Start(second, homeB.path(), args, u"team"_s);
    const QString saidFirst = Finish(first), saidSecond = Finish(second);
    QVERIFY2(first.exitCode() == 0, qPrintable(saidFirst));
    QVERIFY2(second.exitCode() == 0, qPrintable(saidSecond));

    const QStringList numbers = NumbersIn(homeA.path() + u"/05.03.2024.csv"_s) +
                                NumbersIn(homeB.path() + u"/05.03.2024.csv"_s);
    QCOMPARE(numbers.size(), SharedNotices);
    QCOMPARE(QSet<QString>(numbers.cbegin(), numbers.cend()).size(), SharedNotices);
    // Each notice page was asked for once, by the run that wrote it.
    QCOMPARE(NoticeRequestsSince(m_stub, since).size(), SharedNotices);

    // A third run, from either folder, finds every notice collected.
    const double third = TPortalStub::NowMs();
    QProcess again;
    Start(again, homeB.path(), args, u"team"_s);
    const QString said = Finish(again);
    QVERIFY2(again.exitCode() == 0, qPrintable(said));
    QVERIFY2(said.contains(u"пропущено уже собранных %1"_s.arg(SharedNotices)), qPrintable(said));
    QVERIFY(NumbersIn(homeB.path() + u"/05.03.2024 (2).csv"_s).isEmpty());
    QCOMPARE(NoticeRequestsSince(m_stub, third), QStringList());

    // --store-check sees the team's store.
    QProcess check;
    Start(check, homeA.path(), {u"--store-check"_s}, u"team"_s);
    const QString checked = Finish(check);
    QCOMPARE(check.exitCode(), 0);
    QVERIFY2(checked.contains(u"Версия схемы: %1"_s.arg(NoticeStoreVersion)) &&
                 checked.contains(u"Заявок: %1, запусков: 3"_s.arg(SharedNotices)),
             qPrintable(checked));
}

void TestPgStore::killedRunsClaims_data() {
    QTest::addColumn<int>("secondsAgo");
    QTest::addColumn<ClaimResult>("claim");
    QTest::newRow("renewed just now: a live run's") << 0 << ClaimResult::ClaimedElsewhere;
    QTest::newRow("14 min without renewal: still a live run's")
        << 14 * 60 << ClaimResult::ClaimedElsewhere;
    QTest::newRow("16 min without renewal: a dead run's, taken over")
        << 16 * 60 << ClaimResult::Won;
}

// A run killed with claims (its store gone without EndRun, as kill -9 leaves it), and a run of
// another machine that wants the same notice.
void TestPgStore::killedRunsClaims() {
    QFETCH(int, secondsAgo);
    QFETCH(ClaimResult, claim);
    QString why;
    const QString database = u"aged_%1"_s.arg(secondsAgo);
    QVERIFY2(m_server.CreateDatabase(database, &why), qPrintable(why));
    QTemporaryDir homeA, homeB;
    const QString url = u"https://127.0.0.1:1/n?regNumber=1"_s;
    {
        TNoticeStore killed;
        killed.Open(Location(homeA.path(), database));
        killed.StartRun(u"log-1.txt"_s, homeA.path() + u"/16.12.2026.csv"_s);
        QCOMPARE(killed.Claim(url), ClaimResult::Won);
    }
    TStoreConnection check;
    QVERIFY2(m_server.Connect(check, &why, database), qPrintable(why));
    QVERIFY2(AgeClaims(check, secondsAgo, &why), qPrintable(why));
    TNoticeStore other;
    other.Open(Location(homeB.path(), database));
    other.StartRun(u"log-1.txt"_s, homeB.path() + u"/16.12.2026.csv"_s);
    QCOMPARE(other.Claim(url), claim);
}

// What the killed run claimed is in no file: another machine's only-new run leaves it while the
// claims may be a live run's, and collects it once they are past their lifetime.
void TestPgStore::killedRunsNoticesCollectedElsewhere() {
    QString why;
    QVERIFY2(m_server.CreateDatabase(u"killed"_s, &why), qPrintable(why));
    QTemporaryDir homeA, homeB, homeC;
    QStringList claimed;
    {
        TNoticeStore killed;
        killed.Open(Location(homeA.path(), u"killed"_s));
        killed.StartRun(u"log-1.txt"_s, homeA.path() + u"/05.03.2024.csv"_s);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(killed.Claim(m_stub.Origin() + Ea44 + QString::number(700 + i)),
                     ClaimResult::Won);
            claimed << SharedNumber(i);
        }
    }
    const QStringList args{u"--only-new"_s, u"--no-xlsx"_s, u"pubdate=05.03.2024"_s};
    for (const QTemporaryDir *home : {&homeB, &homeC})
        WriteFile(home->path() + u"/keys.txt"_s, "Общая");
    QProcess early;
    Start(early, homeB.path(), args, u"killed"_s);
    QString said = Finish(early);
    QVERIFY2(early.exitCode() == 0 && said.contains(u"пропущено уже собранных 3"_s),
             qPrintable(said.right(400)));
    const QStringList collected = NumbersIn(homeB.path() + u"/05.03.2024.csv"_s);
    QCOMPARE(collected.size(), SharedNotices - claimed.size());
    for (const QString &number : std::as_const(claimed))
        QVERIFY(!collected.contains(number));

    TStoreConnection check;
    QVERIFY2(m_server.Connect(check, &why, u"killed"_s), qPrintable(why));
    QVERIFY2(AgeClaims(check, 16 * 60, &why), qPrintable(why));
    QProcess later;
    Start(later, homeC.path(), args, u"killed"_s);
    said = Finish(later);
    QVERIFY2(later.exitCode() == 0, qPrintable(said.right(400)));
    QCOMPARE(NumbersIn(homeC.path() + u"/05.03.2024.csv"_s), claimed);
}

void TestPgStore::stoppedServer_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("terminate");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("boundMs"); // from the stop (or SIGTERM) to the run's end
    const QStringList onlyNew{u"--only-new"_s, u"--no-xlsx"_s, u"pubdate=05.03.2024"_s,
                              u"interval=1"_s};
    const QStringList all{u"--no-xlsx"_s, u"pubdate=05.03.2024"_s, u"interval=1"_s};
    // 2 s of the statement, 5 s until the watch gives the server up, then the rest of the run.
    QTest::newRow("only new: the run fails") << onlyNew << false << 1 << 20000;
    QTest::newRow("all notices: the run goes on") << all << false << 0 << 40000;
    QTest::newRow("only new: SIGTERM while it waits") << onlyNew << true << 130 << 3000;
    QTest::newRow("all notices: SIGTERM while it waits") << all << true << 130 << 3000;
}

// The server stops answering (every process of it SIGSTOPped, its connections open) once the run
// opened the store: the run's statement is given up on within its bound, and a stop ends the wait.
void TestPgStore::stoppedServer() {
    QFETCH(QStringList, args);
    QFETCH(bool, terminate);
    QFETCH(int, exitCode);
    QFETCH(int, boundMs);
    QString why;
    static int made = 0;
    const QString database = u"stopped_%1"_s.arg(++made);
    QVERIFY2(m_server.CreateDatabase(database, &why), qPrintable(why));
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Общая");
    QProcess cli;
    Start(cli, home.path(), args, database, 2);
    QString said = SaidUntil(cli, u"Данные будут записываться"_s);
    QVERIFY2(said.contains(u"Данные будут записываться"_s), qPrintable(said.right(400)));
    QVERIFY(m_server.Signal(SIGSTOP));
    const auto wake = qScopeGuard([&] { m_server.Signal(SIGCONT); });
    QElapsedTimer waited;
    waited.start();
    if (terminate) {
        // The run meets the stopped server at its next statement.
        QThread::msleep(2500);
        cli.terminate();
        waited.start();
    }
    said += Finish(cli, 90000);
    const qint64 took = waited.elapsed();
    QVERIFY2(cli.exitCode() == exitCode, qPrintable(said.right(400)));
    // A stopped run does not go back to the server it gave up on at its end.
    QVERIFY2(took < boundMs, qPrintable(u"%1 ms\n"_s.arg(took) + said.right(400)));
    if (terminate)
        return;
    const QString where = u"127.0.0.1:%1"_s.arg(m_server.Port());
    const QStringList lines = said.split(u'\n');
    const QStringList errors = lines.filter(u"ERROR"_s);
    const QStringList warnings = lines.filter(u"Внимание"_s);
    if (exitCode == 1) {
        QVERIFY2(errors.size() == 1 && errors[0].contains(u"ERROR_"_s) && errors[0].contains(where),
                 qPrintable(said.right(400)));
    } else {
        QVERIFY2(errors.isEmpty() && warnings.size() == 1 && warnings[0].contains(where),
                 qPrintable(said.right(400)));
        QCOMPARE(NumbersIn(home.path() + u"/05.03.2024.csv"_s).size(), SharedNotices);
    }
}

void TestPgStore::heldRowLock_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("lock");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("only new: a dead run's claim, to take over")
        << QStringList{u"--only-new"_s, u"--no-xlsx"_s, u"pubdate=05.03.2024"_s}
        << u"SELECT 1 FROM store_claims WHERE notice_key = ? FOR UPDATE"_s << 1;
    QTest::newRow("all notices: a notice to record")
        << QStringList{u"--no-xlsx"_s, u"pubdate=05.03.2024"_s}
        << u"SELECT 1 FROM notices WHERE notice_key = ? FOR UPDATE"_s << 0;
}

// Another session holds a row the run must write locked (a run elsewhere in a long transaction):
// the run's statement gives up after statement_seconds and says, on its one line, that a lock
// was waited for (the server's code, 55P03, comes on a line of its own).
void TestPgStore::heldRowLock() {
    QFETCH(QStringList, args);
    QFETCH(QString, lock);
    QFETCH(int, exitCode);
    QString why;
    const QString database = u"locked_%1"_s.arg(exitCode);
    QVERIFY2(m_server.CreateDatabase(database, &why), qPrintable(why));
    QTemporaryDir homeA, home;
    // Notice 700: a page a run elsewhere could not read, and its claim, left 16 min ago.
    const QString url = m_stub.Origin() + Ea44 + u"700"_s;
    {
        TNoticeStore elsewhere;
        elsewhere.Open(Location(homeA.path(), database));
        elsewhere.StartRun(u"log-1.txt"_s, homeA.path() + u"/05.03.2024.csv"_s);
        QCOMPARE(elsewhere.Claim(url), ClaimResult::Won);
        elsewhere.Record(Row(QString(), url), url, u"Общая"_s, false, u"log-1.txt"_s,
                         homeA.path() + u"/05.03.2024.csv"_s);
    }
    TStoreConnection check;
    QVERIFY2(m_server.Connect(check, &why, database), qPrintable(why));
    QVERIFY2(AgeClaims(check, 16 * 60, &why), qPrintable(why));
    QSqlDatabase held = check.Database();
    QVERIFY(held.transaction());
    QVERIFY2(Exec(check, lock, {TNoticeStore::Key(url)}, &why), qPrintable(why));
    const auto release = qScopeGuard([&] { held.rollback(); });

    WriteFile(home.path() + u"/keys.txt"_s, "Общая");
    QElapsedTimer waited;
    waited.start();
    QProcess cli;
    Start(cli, home.path(), args, database, 2);
    const QString said = Finish(cli, 90000);
    QVERIFY2(cli.exitCode() == exitCode, qPrintable(said.right(400)));
    QVERIFY2(waited.elapsed() < 30000, qPrintable(said.right(400)));
    const QStringList lines = said.split(u'\n');
    const QStringList told = lines.filter(exitCode == 1 ? u"ERROR_"_s : u"Внимание"_s);
    // Nothing else: the statements that go after the failure go quietly.
    QStringList others = lines.filter(u"ERROR"_s);
    others.removeAll(told.value(0));
    QVERIFY2(others.isEmpty(), qPrintable(others.join(u'\n')));
    QVERIFY2(told.size() == 1 && told[0].contains(u"lock timeout"_s) &&
                 told[0].contains(u"(55P03)"_s),
             qPrintable(said.right(400)));
    if (exitCode == 0)
        QCOMPARE(NumbersIn(home.path() + u"/05.03.2024.csv"_s).size(), SharedNotices);
}

void TestPgStore::serverDown_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("only new: the run fails")
        << QStringList{u"--only-new"_s, u"--no-xlsx"_s, u"pubdate=05.03.2024"_s} << 1;
    QTest::newRow("all notices: the local store")
        << QStringList{u"--no-xlsx"_s, u"pubdate=05.03.2024"_s} << 0;
    QTest::newRow("--store-check") << QStringList{u"--store-check"_s} << 1;
}

void TestPgStore::serverDown() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QString why;
    m_server.Stop();
    const auto resume = qScopeGuard([&] { QVERIFY2(m_server.Resume(&why), qPrintable(why)); });
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Общая");
    const double since = TPortalStub::NowMs();
    QProcess cli;
    Start(cli, home.path(), args, u"team"_s);
    const QString said = Finish(cli);
    QVERIFY2(cli.exitCode() == exitCode, qPrintable(said));
    const QString where = u"127.0.0.1:%1"_s.arg(m_server.Port());
    const QStringList lines = said.split(u'\n');
    const QStringList errors = lines.filter(u"ERROR"_s);
    const QStringList warnings = lines.filter(u"Внимание"_s);
    if (args.contains(u"--store-check"_s)) {
        QVERIFY2(said.contains(where), qPrintable(said));
    } else if (exitCode == 1) {
        QCOMPARE(errors.size(), 1);
        // Host and port, then the reason the client library gives (in the system's language).
        QVERIFY2(errors[0].contains(u"ERROR_"_s) && errors[0].contains(where + u": "_s),
                 qPrintable(said));
        QCOMPARE(NoticeRequestsSince(m_stub, since), QStringList());
    } else {
        QVERIFY2(errors.isEmpty() && warnings.size() == 1 && warnings[0].contains(where),
                 qPrintable(said));
        QCOMPARE(NumbersIn(home.path() + u"/05.03.2024.csv"_s).size(), SharedNotices);
        TNoticeStore local;
        local.Open(home.path() + u"/notices.sqlite"_s);
        QVERIFY(local.KnowsRecognised(m_stub.Origin() + Ea44 + u"700"_s));
    }
}

QTEST_GUILESS_MAIN(TestPgStore)
#include "tst_pgstore.moc"
