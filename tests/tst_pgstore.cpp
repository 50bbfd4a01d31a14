// The notice store on a real PostgreSQL server that several machines share: claims that let one
// run collect a notice, two foltrin-cli at once from two program folders writing every notice
// once, a third only-new run asking for none, --store-check, and the server down.
#include "scraper/store/maildigest.h"
#include "scraper/store/noticestore.h"
#include "tests/support/pgserver.h"
#include "tests/support/portalstub.h"

#include <QSet>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTest>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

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
    void serverDown_data();
    void serverDown();

  private:
    TStoreLocation Location(const QString &home, const QString &database) const;
    void Start(QProcess &cli, const QString &home, const QStringList &args,
               const QString &database);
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
                        const QString &database) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"FOLTRIN_PORTAL_ORIGIN"_s, m_stub.Origin());
    env.insert(u"FOLTRIN_CA_FILE"_s, CertsDir() + u"/ca.pem"_s);
    env.insert(u"FOLTRIN_STORE"_s, m_server.Url(database));
    env.insert(u"FOLTRIN_STORE_PASSWORD"_s, m_server.Password());
    env.insert(u"LANG"_s, u"ru_RU.UTF-8"_s);
    env.insert(u"LC_ALL"_s, u"ru_RU.UTF-8"_s);
    cli.setProcessEnvironment(env);
    cli.setWorkingDirectory(CertsDir());
    cli.start(QStringLiteral(FOLTRIN_CLI), QStringList{u"--home"_s, home} + args);
    QVERIFY(cli.waitForStarted(5000));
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
    QVERIFY2(m_server.Connect(u"check"_s, &why, u"claims"_s), qPrintable(why));
    {
        QSqlQuery query(QSqlDatabase::database(u"check"_s));
        query.prepare(u"SELECT ended FROM store_runs WHERE result_file = ?"_s);
        query.addBindValue(fileB);
        QVERIFY(query.exec() && query.next());
        QCOMPARE(query.value(0).toInt(), 0);
    }
    QSqlDatabase::removeDatabase(u"check"_s);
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
