// The real foltrin-cli binary against the portal stand-in, end to end.
#include "scraper/common/codepage.h"
#include "scraper/common/textutil.h"
#include "scraper/notices/noticerecord.h"
#include "scraper/output/resultfile.h"
#include "scraper/search/harvest.h"
#include "scraper/search/phraselimits.h"
#include "scraper/store/noticestore.h"
#include "tests/support/logtext.h"
#include "tests/support/portalstub.h"
#include "tests/support/workbookreader.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringConverter>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <csignal>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
const QString Ea44 = u"/epz/order/notice/ea44/view/common-info.html?regNumber="_s;
using Env = QMap<QString, QString>; // environment settings that replace the stand-in's

// The lines of a log without their stamps and the ": " after them.
QStringList WithoutStamps(const QString &text) {
    QStringList lines = foltrin::test::WithoutStamps(LogLines(text));
    for (QString &line : lines) {
        if (line.startsWith(u": "_s))
            line.remove(0, 2);
    }
    return lines;
}

QString LogFileIn(const QString &home) {
    const QStringList logs = QDir(home).entryList({u"log-*.txt"_s});
    return logs.size() == 1 ? home + u'/' + logs[0] : QString();
}

// What the running program printed once it has announced its n-th notice load (or after 30 s).
QByteArray OutputUntilLoads(QProcess &cli, int n) {
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (out.count("Загружаем") < n && timer.elapsed() < 30000) {
        cli.waitForReadyRead(100);
        out += cli.readAllStandardOutput();
    }
    return out;
}

// The rows of a result file. A value may hold a line break, so a row ends where a quote, the
// line break and the next row's quote meet.
QList<QStringList> CsvRows(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QStringDecoder("windows-1251").decode(f.readAll());
    text.chop(3);      // the last row's closing quote and line break
    text.remove(0, 1); // the header's opening quote
    QList<QStringList> rows;
    for (const QString &line : text.split(u"\"\r\n\""_s).mid(1)) {
        QStringList values = line.split(u"\";\""_s);
        for (QString &value : values)
            value.replace(u"\"\""_s, u"\""_s);
        rows << values;
    }
    return rows;
}

// A result of the phrase that links the ea44 notice of number, whose page is the card fixture.
void AddCard(TPortalStub &stub, const QString &phrase, const QString &number) {
    stub.AddResult(phrase, Ea44 + number);
    stub.AddNotice(Ea44 + number, Fixture(u"card.html"_s));
}

// The notice pages the stand-in was asked for since a moment.
QStringList NoticeRequestsSince(const TPortalStub &stub, double sinceMs) {
    QStringList targets;
    for (const RequestLogLine &r : stub.RequestsSince(sinceMs, 0)) {
        if (!r.Target.contains(u"extendedsearch"_s))
            targets << r.Target;
    }
    return targets;
}
} // namespace

class TestCli : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void wholeRun();
    void stopBySignal_data();
    void stopBySignal();
    void closedOutputDoesNotEndTheRun();
    void progressOnlyOnATerminal();
    void stopDuringADrip();
    void exitStatus_data();
    void exitStatus();
    void failuresThatCanOnlyRepeat_data();
    void failuresThatCanOnlyRepeat();
    void killedKeepsItsLog();
    void onlyNew();
    void rerunsKeepEveryRow();
    void unreadablePages();
    void searchesOverTheListCeiling();
    void storeTrouble_data();
    void storeTrouble();
    void unwritableProgramFolder();
    void badArguments_data();
    void badArguments();
    void help();
    void certificatesFromTheProgramFolder();
    void layoutThatCannotBeUsed_data();
    void layoutThatCannotBeUsed();
    void layoutNamedInTheLog();
    void checkPage_data();
    void checkPage();
    void programFolderFromTheEnvironment();
    void checkPageLayoutFromTheProgramFolder_data();
    void checkPageLayoutFromTheProgramFolder();

  private:
    // env: settings that replace the stand-in's
    void Start(QProcess &cli, const QString &home, const QStringList &args,
               const QString &currentFolder = CertsDir(), const QMap<QString, QString> &env = {});
    QProcessEnvironment Environment(const QMap<QString, QString> &overrides) const;
    TPortalStub m_stub;
};

void TestCli::initTestCase() {
    const QString p223 = u"/223/purchase/public/purchase/info/common-info.html?regNumber=3"_s;
    const QString n223 = u"/epz/order/notice/notice223/common-info.html?noticeInfoId=4"_s;
    m_stub.AddResult(u"Бумага"_s, Ea44 + u"1"_s, u"1 234 567,89 &#8381;"_s);
    m_stub.AddResult(u"Бумага"_s, u"/epz/order/notice/zk44/view/common-info.html?regNumber=2"_s);
    m_stub.AddResult(u"Бумага"_s, p223, u"1 000,50 &#8381;"_s);
    m_stub.AddResult(u"Бумага"_s, n223, u"77"_s);
    m_stub.AddResult(u"Бумага"_s, Ea44 + u"5"_s);
    m_stub.AddNotice(Ea44 + u"1"_s, Fixture(u"card.html"_s));
    m_stub.AddNotice(u"/epz/order/notice/zk44/view/common-info.html?regNumber=2"_s,
                     Fixture(u"zk44.html"_s));
    m_stub.AddNotice(p223, Fixture(u"purchase223.html"_s));
    m_stub.AddNotice(n223, Fixture(u"notice223.html"_s));
    m_stub.AddNotice(Ea44 + u"5"_s, "<span>Объект закупки</span><span>Бумага ОФИСНАЯ</span>");
    m_stub.AddResult(u"Ведро"_s, u"/epz/order/notice/ep44/view/common-info.html?regNumber=6"_s);
    m_stub.AddNotice(u"/epz/order/notice/ep44/view/common-info.html?regNumber=6"_s,
                     "<html></html>");
    m_stub.AddResult(u"Сбой"_s, Ea44 + u"9"_s);
    m_stub.AddFault(Ea44 + u"9"_s, u"status 500"_s);
    m_stub.AddResult(u"Капля"_s, Ea44 + u"30"_s);
    m_stub.AddFault(Ea44 + u"30"_s, u"drip 2"_s);
    for (int i = 10; i < 16; ++i) {
        m_stub.AddResult(u"Медленно"_s, Ea44 + QString::number(i));
        m_stub.AddNotice(Ea44 + QString::number(i), Fixture(u"card.html"_s));
    }
    QVERIFY(m_stub.Start(2));
}

void TestCli::Start(QProcess &cli, const QString &home, const QStringList &args,
                    const QString &currentFolder, const QMap<QString, QString> &overrides) {
    cli.setProcessEnvironment(Environment(overrides));
    cli.setWorkingDirectory(currentFolder);
    cli.start(QStringLiteral(FOLTRIN_CLI), QStringList{u"--home"_s, home} + args);
    QVERIFY(cli.waitForStarted(5000));
}

QProcessEnvironment TestCli::Environment(const QMap<QString, QString> &overrides) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"FOLTRIN_PORTAL_ORIGIN"_s, m_stub.Origin());
    env.insert(u"FOLTRIN_CA_FILE"_s, CertsDir() + u"/ca.pem"_s);
    env.insert(u"LANG"_s, u"ru_RU.UTF-8"_s);
    env.insert(u"LC_ALL"_s, u"ru_RU.UTF-8"_s);
    // The stand-in serves the portal's old markup.
    env.insert(u"FOLTRIN_LAYOUT"_s, u"classic"_s);
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (it.value().isEmpty())
            env.remove(it.key()); // the setting comes from settings.ini or the default
        else
            env.insert(it.key(), QString(it.value()).replace(u"{ORIGIN}"_s, m_stub.Origin()));
    }
    return env;
}

void TestCli::wholeRun() {
    QTemporaryDir home;
    const QString phrases = home.path() + u"/phrases.txt"_s;
    WriteFile(phrases, "\xEF\xBB\xBFБумага - офисная|карандаши\r\n\r\nВедро\r\nСбой\r\n");

    QProcess cli;
    Start(cli, home.path(), {u"--phrases"_s, phrases, u"pubdate=05.03.2024"_s, u"interval=0"_s});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 3); // "Сбой" gave its notice up: a partial result

    const QString origin = m_stub.Origin();
    QString expectedLog =
        QString::fromUtf8(Fixture(u"cli-run.log"_s)).replace(u"{ORIGIN}"_s, origin);
    const QStringList expected = WithoutStamps(expectedLog);
    // stdout: the argument line, then every line of the run as it was added.
    const QStringList out = WithoutStamps(QString::fromUtf8(cli.readAllStandardOutput()));
    QCOMPARE(out.mid(0, 2), (QStringList{u"Установлена дата публикации 05.03.2024"_s,
                                         u"Установлен интервал 0"_s}));
    QStringList run = out.mid(2);
    const QString logName = QFileInfo(LogFileIn(home.path())).fileName();
    QVERIFY(!logName.isEmpty());
    QCOMPARE(run.takeLast(), u"Работа завершена, лог записан в "_s + logName);
    QCOMPARE(run.join(u'\n'), expected.join(u'\n').replace(u"{HOME}"_s, home.path()));

    // The log file holds the same lines; the argument line was cleared by the start.
    QFile log(LogFileIn(home.path()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(WithoutStamps(QString::fromUtf8(log.readAll())), out.mid(2));

    // The result file, byte for byte.
    QFile result(home.path() + u"/05.03.2024.csv"_s);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QString expectedCsv =
        QString::fromUtf8(Fixture(u"cli-run.csv"_s)).replace(u"{ORIGIN}"_s, origin);
    QCOMPARE(result.readAll(), EncodeWindows1251(expectedCsv));

    // The workbook beside it shows every value of the CSV, typed: one row per CSV row, numbers
    // as text, prices as numbers, exact dates as dates, the link as a hyperlink.
    const QList<QStringList> csv = CsvRows(result.fileName());
    const QJsonObject book = ReadWorkbook(home.path() + u"/05.03.2024.xlsx"_s);
    QCOMPARE(book[u"rows"].toArray().size(), 1 + csv.size());
    const QSet<int> typed{1, 5, 6, 10};
    for (int r = 0; r < csv.size(); ++r) {
        for (int c = 0; c < NoticeColumnCount; ++c) {
            const QString &value = csv[r][c];
            const QJsonObject cell = WorkbookCell(book, r + 1, c);
            const QString type = cell[u"type"].toString();
            const QString where = u"row %1 column %2: "_s.arg(r + 1).arg(c + 1) + value;
            if (value.isEmpty()) {
                QVERIFY2(type.isEmpty(), qPrintable(where));
            } else if (type == u"number") {
                QVERIFY2(c == 1, qPrintable(where));
                QString plain = value;
                QCOMPARE(cell[u"value"].toDouble(),
                         plain.remove(u' ').replace(u',', u'.').toDouble());
            } else if (type == u"date") {
                QVERIFY2(typed.contains(c), qPrintable(where));
                const QDateTime shown = QDateTime::fromString(
                    cell[u"value"].toString(),
                    value.size() == 10 ? u"yyyy-MM-dd"_s : u"yyyy-MM-dd HH:mm"_s);
                QCOMPARE(
                    shown.toString(value.size() == 10 ? u"dd.MM.yyyy"_s : u"dd.MM.yyyy HH:mm"_s),
                    value);
            } else {
                QVERIFY2(type == u"text", qPrintable(where));
                // The CSV holds the text made safe, in what Windows-1251 can hold; the workbook
                // holds the page's text in a text cell.
                QCOMPARE(QStringDecoder("windows-1251")
                             .decode(EncodeWindows1251(SafeCsvValue(cell[u"value"].toString()))),
                         value);
            }
        }
        QCOMPARE(WorkbookCell(book, r + 1, 11)[u"link"].toString(), csv[r][11]);
        QCOMPARE(WorkbookCell(book, r + 1, NoticeColumnCount)[u"value"].toString(), u"Бумага"_s);
    }
    // The notice numbers, with their leading zeros, and the prices as the CSV has them.
    QCOMPARE(WorkbookCell(book, 1, 2)[u"value"].toString(), u"0373100000124000001"_s);
    QCOMPARE(WorkbookCell(book, 1, 1)[u"value"].toDouble(), 1234567.89);
}

void TestCli::stopBySignal_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM: systemctl stop") << int(SIGTERM);
    QTest::newRow("SIGHUP: the terminal went away") << int(SIGHUP);
}

void TestCli::stopBySignal() {
    QFETCH(int, signal);
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Медленно");
    QProcess cli;
    Start(cli, home.path(), {u"interval=1"_s});
    QByteArray out = OutputUntilLoads(cli, 2);
    QCOMPARE(out.count("Загружаем"), 2);
    QThread::msleep(300); // into the one-second wait before the third notice
    ::kill(pid_t(cli.processId()), signal);
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 130);
    out += cli.readAllStandardOutput();
    QVERIFY(!out.contains("Сбор данных завершен"));
    QVERIFY(out.contains("Работа завершена, лог записан в log-"));
    // The log file says the run was stopped, right before its summary and where its rows are.
    const QStringList log = WithoutStamps(QString::fromLocal8Bit(ReadAll(LogFileIn(home.path()))));
    QVERIFY2(log.size() > 4 && log.at(log.size() - 4) == u"Работа остановлена"_s &&
                 log.at(log.size() - 3).startsWith(u"Итог: "_s) &&
                 log.at(log.size() - 2).startsWith(u"Данные записаны в файл "_s),
             qPrintable(log.join(u'\n')));
    // Both rows written before the stop are kept.
    QFile result(home.path() + u"/30.12.1899.csv"_s);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll().count("\r\n"), 1 + 2);
    // So are its workbook and what the store recorded.
    QCOMPARE(ReadWorkbook(home.path() + u"/30.12.1899.xlsx"_s)[u"rows"].toArray().size(), 1 + 2);
    TNoticeStore store;
    store.Open(home.path() + u"/notices.sqlite"_s);
    QVERIFY(store.Find(m_stub.Origin() + Ea44 + u"10"_s).has_value());
    QVERIFY(store.Find(m_stub.Origin() + Ea44 + u"11"_s).has_value());
    QVERIFY(!store.Find(m_stub.Origin() + Ea44 + u"12"_s).has_value());
}

void TestCli::closedOutputDoesNotEndTheRun() {
    // "foltrin-cli ... | head": the reader goes away after a few lines, the run does not.
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Бумага");
    QProcess cli, head;
    cli.setStandardOutputProcess(&head);
    head.start(u"head"_s, {u"-n"_s, u"2"_s});
    QVERIFY(head.waitForStarted(5000));
    Start(cli, home.path(), {});
    QVERIFY(head.waitForFinished(30000));
    QVERIFY(cli.waitForFinished(30000));
    // Ended as a run with its output read ends: one notice of "Бумага" is not read (exit 3).
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 3);
    QVERIFY(ReadAll(LogFileIn(home.path())).contains("Работа завершена"));
    QCOMPARE(CsvRows(home.path() + u"/30.12.1899.csv"_s).size(), 5); // all five notices
}

void TestCli::onlyNew() {
    // Yesterday's data set, and today's with one notice more that two phrases find.
    TPortalStub yesterday, today;
    for (TPortalStub *stub : {&yesterday, &today}) {
        for (const QString &n : {u"101"_s, u"102"_s})
            AddCard(*stub, u"Карточка"_s, n);
        stub->AddResult(u"Котёл"_s, Ea44 + u"102"_s);
    }
    AddCard(today, u"Карточка"_s, u"103"_s);
    today.AddResult(u"Котёл"_s, Ea44 + u"103"_s);
    QVERIFY(yesterday.Start() && today.Start());

    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Карточка\r\nКотёл\r\n");
    const auto run = [&](const TPortalStub &stub, const QStringList &args) {
        QProcess cli;
        Start(cli, home.path(), args + QStringList{u"interval=0"_s}, CertsDir(),
              {{u"FOLTRIN_PORTAL_ORIGIN"_s, stub.Origin()}});
        if (!cli.waitForFinished(60000) || cli.exitCode() != 0)
            qFatal("foltrin-cli failed: %s", cli.readAllStandardOutput().constData());
        return WithoutStamps(QString::fromUtf8(cli.readAllStandardOutput()));
    };
    const QString skipped = u"Пропускаем уже собранную заявку: "_s;

    // Run 1, as always: every notice, the one both phrases find twice.
    QStringList log = run(yesterday, {u"pubdate=01.03.2024"_s});
    QCOMPARE(CsvRows(home.path() + u"/01.03.2024.csv"_s).size(), 3);
    QVERIFY(log.filter(skipped).isEmpty());

    // Run 2, only new: nothing is new, no notice page is asked for, and no empty file is left.
    double since = TPortalStub::NowMs();
    log = run(yesterday, {u"--only-new"_s, u"pubdate=02.03.2024"_s});
    QVERIFY(!QFileInfo::exists(home.path() + u"/02.03.2024.csv"_s));
    QVERIFY(!QFileInfo::exists(home.path() + u"/02.03.2024.xlsx"_s));
    QCOMPARE(NoticeRequestsSince(yesterday, since), QStringList());
    QCOMPARE(log.filter(skipped), (QStringList{skipped + yesterday.Origin() + Ea44 + u"101"_s,
                                               skipped + yesterday.Origin() + Ea44 + u"102"_s,
                                               skipped + yesterday.Origin() + Ea44 + u"102"_s}));
    // Whoever reads only the summary learns why nothing was written.
    QVERIFY2(log.filter(u"Итог: "_s).value(0).endsWith(u", пропущено уже собранных 3"_s),
             qPrintable(log.join(u'\n')));

    // Run 3, only new, from the portal under another address: exactly the new notice, fetched
    // and written once although both phrases find it; no workbook with --no-xlsx.
    since = TPortalStub::NowMs();
    log = run(today, {u"--only-new"_s, u"--no-xlsx"_s, u"pubdate=03.03.2024"_s});
    const QList<QStringList> rows = CsvRows(home.path() + u"/03.03.2024.csv"_s);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][11], today.Origin() + Ea44 + u"103"_s);
    QCOMPARE(NoticeRequestsSince(today, since), QStringList{Ea44 + u"103"_s});
    QCOMPARE(log.filter(skipped).size(), 4);
    QVERIFY(!QFileInfo::exists(home.path() + u"/03.03.2024.xlsx"_s));
}

void TestCli::rerunsKeepEveryRow() {
    // A manager reruns "only new" for one day again and again; one notice is published in
    // between, and at the end one run collects everything.
    TPortalStub before, after;
    for (TPortalStub *stub : {&before, &after})
        for (const QString &n : {u"201"_s, u"202"_s})
            AddCard(*stub, u"Карточка"_s, n);
    AddCard(after, u"Карточка"_s, u"203"_s);
    QVERIFY(before.Start() && after.Start());

    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Карточка");
    const QString first = home.path() + u"/04.03.2024.csv"_s;
    QByteArray firstBytes;
    const struct {
        const TPortalStub *Stub;
        bool OnlyNew;
        QString Written; // the file this run leaves, empty for none
        int Rows;
    } runs[] = {
        {&before, true, u"04.03.2024.csv"_s, 2},     {&before, true, QString(), 0},
        {&after, true, u"04.03.2024 (2).csv"_s, 1},  {&after, true, QString(), 0},
        {&after, false, u"04.03.2024 (3).csv"_s, 3},
    };
    for (const auto &r : runs) {
        const QStringList existing = QDir(home.path()).entryList({u"*.csv"_s, u"*.xlsx"_s});
        QProcess cli;
        Start(cli, home.path(),
              QStringList{u"pubdate=04.03.2024"_s} +
                  (r.OnlyNew ? QStringList{u"--only-new"_s} : QStringList()),
              CertsDir(), {{u"FOLTRIN_PORTAL_ORIGIN"_s, r.Stub->Origin()}});
        QVERIFY(cli.waitForFinished(60000));
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        QVERIFY2(cli.exitCode() == 0, qPrintable(out));
        QStringList made = QDir(home.path()).entryList({u"*.csv"_s, u"*.xlsx"_s});
        for (const QString &name : existing)
            made.removeOne(name);
        if (r.Written.isEmpty()) {
            QCOMPARE(made, QStringList());
        } else {
            QCOMPARE(made,
                     (QStringList{r.Written, QString(r.Written).replace(u".csv"_s, u".xlsx"_s)}));
            QCOMPARE(CsvRows(home.path() + u'/' + r.Written).size(), r.Rows);
        }
        if (firstBytes.isEmpty())
            firstBytes = ReadAll(first);
        QCOMPARE(ReadAll(first), firstBytes); // never touched again
    }
    // Every notice ever written is in some file of the folder.
    QSet<QString> links;
    for (const QString &name : QDir(home.path()).entryList({u"*.csv"_s}))
        for (const QStringList &row : CsvRows(home.path() + u'/' + name))
            links << QUrl(row[11]).query();
    QCOMPARE(links, (QSet<QString>{u"regNumber=201"_s, u"regNumber=202"_s, u"regNumber=203"_s}));
}

void TestCli::unreadablePages() {
    // The portal changed its markup: a notice page without number and title, and a result page
    // with nothing the layout knows (the "no results" text neither).
    const QString unread = Ea44 + u"301"_s;
    TPortalStub changed, mended;
    for (TPortalStub *stub : {&changed, &mended}) {
        stub->AddResult(u"Карточка"_s, unread);
        AddCard(*stub, u"Карточка"_s, u"302"_s);
    }
    changed.AddNotice(unread, "<html><body><div class=\"new-card\">Бумага</div></body></html>");
    mended.AddNotice(unread, Fixture(u"card.html"_s));
    changed.AddResult(u"Пусто"_s, Ea44 + u"303"_s);
    changed.Write(u"changed.html"_s, "<html><body><div class=\"new-list\"></div></body></html>");
    changed.AddFault(u"/epz/order/extendedsearch/results.html?searchString="_s +
                         PercentEncodeUtf8(u"Пусто"_s) + u'*',
                     u"file changed.html"_s);
    QVERIFY(changed.Start() && mended.Start());

    QTemporaryDir home;
    const auto run = [&](const TPortalStub &stub, const QByteArray &phrases) {
        WriteFile(home.path() + u"/keys.txt"_s, phrases);
        QProcess cli;
        Start(cli, home.path(), {u"--only-new"_s, u"interval=0"_s}, CertsDir(),
              {{u"FOLTRIN_PORTAL_ORIGIN"_s, stub.Origin()}});
        if (!cli.waitForFinished(60000))
            qFatal("foltrin-cli did not end");
        return std::make_pair(cli.exitCode(),
                              WithoutStamps(QString::fromUtf8(cli.readAllStandardOutput())));
    };

    // The unread page still gives its row (with its link), is counted and makes the night
    // partial, but is not remembered.
    auto [status, log] = run(changed, "Карточка");
    QCOMPARE(status, 3);
    QCOMPARE(log.filter(u"Страница заявки не распознана"_s),
             QStringList{u"Страница заявки не распознана (разметка classic): "_s +
                         changed.Origin() + unread});
    QVERIFY2(log.filter(u"Итог:"_s).value(0).endsWith(u"не распознано 1"_s),
             qPrintable(log.join(u'\n')));
    const QList<QStringList> rows = CsvRows(home.path() + u"/30.12.1899.csv"_s);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][11], changed.Origin() + unread);

    // Once the layout reads the page again, only-new collects it; what was read stays known.
    std::tie(status, log) = run(mended, "Карточка");
    QCOMPARE(status, 0);
    const QList<QStringList> again = CsvRows(home.path() + u"/30.12.1899 (2).csv"_s);
    QCOMPARE(again.size(), 1);
    QCOMPARE(again[0][11], mended.Origin() + unread);

    // A result page the layout cannot read is a page given up, not an empty search.
    std::tie(status, log) = run(changed, "Пусто");
    QCOMPARE(status, 3);
    QCOMPARE(log.filter(u"Страница результатов не распознана"_s).size(), 1);
    QVERIFY2(log.filter(u"Страница результатов не распознана (разметка classic): "_s +
                        changed.Origin() + u"/epz/order/extendedsearch/results.html?"_s)
                     .size() == 1,
             qPrintable(log.join(u'\n')));
}

void TestCli::searchesOverTheListCeiling() {
    // The portal lists at most 5 rows per search here (the layout says so too) and then repeats
    // its last page, 2 rows a page.
    TPortalStub portal;
    portal.Write(u"ceiling"_s, "5");
    const struct {
        const char *Day;
        int Count;
    } days[] = {{"01.03.2024", 3},
                {"02.03.2024", 3},
                {"03.03.2024", 2},
                {"04.03.2024", 3},
                {"05.03.2024", 7}};
    int number = 500;
    for (const auto &day : days) {
        for (int i = 0; i < day.Count; ++i, ++number) {
            const QString link = Ea44 + QString::number(number);
            portal.Write(u"search.tsv"_s,
                         (u"Карточка\t"_s + link + u"\t\t"_s + QString::fromLatin1(day.Day) + u'\n')
                             .toUtf8());
            portal.AddNotice(link, Fixture(u"card.html"_s));
        }
    }
    QVERIFY(portal.Start(2));
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Карточка");
    WriteFile(home.path() + u"/small.json"_s,
              R"({"base": "classic", "search": {"listCeiling": 5}})");
    const auto run = [&](const QString &from, const QString &to) {
        QProcess cli;
        Start(cli, home.path(), {u"pubdate="_s + from, u"--published-to"_s, to, u"interval=0"_s},
              CertsDir(),
              {{u"FOLTRIN_PORTAL_ORIGIN"_s, portal.Origin()},
               {u"FOLTRIN_LAYOUT"_s, home.path() + u"/small.json"_s}});
        if (!cli.waitForFinished(60000))
            qFatal("foltrin-cli did not end");
        return std::make_pair(cli.exitCode(),
                              WithoutStamps(QString::fromUtf8(cli.readAllStandardOutput())));
    };

    // Eleven notices over four days: split until every part lists all it finds.
    auto [status, log] = run(u"01.03.2024"_s, u"04.03.2024"_s);
    QVERIFY2(status == 0, qPrintable(log.join(u'\n')));
    QCOMPARE(CsvRows(home.path() + u"/01.03.2024.csv"_s).size(), 11);
    QVERIFY(log.contains(u"Карточка: нашлось 11 записей, портал показывает не больше 5, ищем "
                         u"отдельно с 01.03.2024 по 02.03.2024 и с 03.03.2024 по 04.03.2024"_s));

    // Seven on one day: the five listed are written, the two others are said to be out of reach.
    std::tie(status, log) = run(u"05.03.2024"_s, u"05.03.2024"_s);
    QCOMPARE(status, 3);
    QCOMPARE(CsvRows(home.path() + u"/05.03.2024.csv"_s).size(), 5);
    QVERIFY2(log.contains(u"Карточка: портал показывает не больше 5 из 7 записей за 05.03.2024, 2 "
                          u"записей остаются вне выдачи"_s),
             qPrintable(log.join(u'\n')));
    QVERIFY(log.filter(u"Итог: "_s).value(0).endsWith(u", вне выдачи портала 2"_s));
}

void TestCli::storeTrouble_data() {
    QTest::addColumn<bool>("onlyNew");
    QTest::newRow("only new: the run fails at its start, naming the file") << true;
    QTest::newRow("every notice: a warning and the run goes on") << false;
}

void TestCli::storeTrouble() {
    QFETCH(bool, onlyNew);
    QTemporaryDir home;
    const QString store = home.path() + u"/notices.sqlite"_s;
    const QByteArray damaged = QByteArray("not a database\n").repeated(300);
    WriteFile(store, damaged);
    WriteFile(home.path() + u"/keys.txt"_s, "Медленно");
    const double since = TPortalStub::NowMs();
    QProcess cli;
    Start(cli, home.path(),
          onlyNew ? QStringList{u"--only-new"_s, u"interval=0"_s} : QStringList{u"interval=0"_s});
    QVERIFY(cli.waitForFinished(60000));
    const QStringList out = WithoutStamps(QString::fromUtf8(cli.readAllStandardOutput()));
    if (onlyNew) {
        QCOMPARE(cli.exitCode(), 1);
        const QStringList errors = out.filter(u"Ошибка: ERROR_"_s);
        QVERIFY2(errors.size() == 1 && errors[0].contains(store), qPrintable(out.join(u'\n')));
        QCOMPARE(m_stub.RequestsSince(since, 0).size(), 0);
    } else {
        QCOMPARE(cli.exitCode(), 0);
        const QStringList warnings = out.filter(u"Внимание: "_s);
        QVERIFY2(warnings.size() == 1 && warnings[0].contains(store), qPrintable(out.join(u'\n')));
        QCOMPARE(CsvRows(home.path() + u"/30.12.1899.csv"_s).size(), 6);
        // The summary says what the store missed, for whoever reads only the last lines.
        QVERIFY2(out.filter(u"Итог: "_s).value(0).endsWith(u", не отмечено в базе 6"_s),
                 qPrintable(out.join(u'\n')));
    }
    // The damaged file is left for the user to look at.
    QFile f(store);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), damaged);
}

// The bar goes to a terminal's stderr only, and its line ends before the shell's prompt.
void TestCli::progressOnlyOnATerminal() {
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Ведро\n");
    QProcess plain;
    Start(plain, home.path(), {u"interval=0"_s});
    QVERIFY(plain.waitForFinished(30000));
    QCOMPARE(plain.exitCode(), 0);
    QVERIFY(!plain.readAllStandardError().contains("фраза"));

    // script(1) gives the run a terminal; what the run writes comes back through it.
    QProcess terminal;
    terminal.setProcessEnvironment(Environment({}));
    terminal.setWorkingDirectory(CertsDir());
    terminal.start(u"script"_s,
                   {u"-qec"_s,
                    QStringLiteral(FOLTRIN_CLI) + u" --home "_s + home.path() + u" interval=0"_s,
                    u"/dev/null"_s});
    QVERIFY(terminal.waitForFinished(30000));
    QCOMPARE(terminal.exitCode(), 0);
    const QString out = QString::fromUtf8(terminal.readAllStandardOutput());
    QVERIFY2(out.contains(u"] фраза 1 из 1 · заявка 1 из 1"_s), qPrintable(out));
    const QString last = out.mid(out.lastIndexOf(u"\r\033[K["_s));
    QVERIFY2(last.contains(u"] готово"_s) && last.trimmed() != last, qPrintable(last));
}

void TestCli::stopDuringADrip() {
    // A page that trickles in never trips the stall rule; a stop cuts it short all the same.
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Капля");
    QProcess cli;
    Start(cli, home.path(), {});
    QByteArray out = OutputUntilLoads(cli, 1);
    QVERIFY(out.contains("Загружаем"));
    QThread::msleep(1000); // well into the drip
    QElapsedTimer stopped;
    stopped.start();
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(10000));
    const qint64 took = stopped.elapsed();
    qInfo("SIGINT to exit: %lld ms", took);
    QVERIFY2(took < 1500, qPrintable(QString::number(took)));
    QCOMPARE(cli.exitCode(), 130);
    out += cli.readAllStandardOutput();
    QVERIFY(out.contains("Итог: записано строк 0, загружено заявок 0, ошибок загрузки 0"));
}

void TestCli::exitStatus_data() {
    QTest::addColumn<Env>("env");
    QTest::addColumn<QByteArray>("phrases"); // keys.txt; empty: a phrase file over 10 MB
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("requests");   // whether the portal may be asked anything
    QTest::addColumn<QString>("message"); // a part of stdout or stderr
    QTest::newRow("every page loaded")
        << Env{} << QByteArray("Ведро") << 0 << true << u"ошибок загрузки 0"_s;
    // Not one request answered: a night that reached nothing must not look like a quiet one.
    QTest::newRow("untrusted portal certificate")
        << Env{{u"FOLTRIN_CA_FILE"_s, CertsDir() + u"/other-ca.pem"_s}} << QByteArray("Ведро") << 1
        << true << u"Итог: записано строк 0, загружено заявок 0, ошибок загрузки 1"_s;
    QTest::newRow("http origin") << Env{{u"FOLTRIN_PORTAL_ORIGIN"_s, u"http://127.0.0.1:1"_s}}
                                 << QByteArray("Ведро") << 1 << false
                                 << u"ERROR_адрес портала должен иметь вид https://host[:port]"_s;
    QTest::newRow("wrong pass phrase")
        << Env{{u"FOLTRIN_TLS_KEY_PASSPHRASE"_s, u"wrong"_s}} << QByteArray("Ведро") << 1 << false
        << u"ERROR_Не удалось загрузить клиентский сертификат 01cert.pem и ключ 01key.pem"_s;
    QTest::newRow("phrase file over 10 MB")
        << Env{} << QByteArray() << 1 << false << u"больше 10 МБ, он не прочитан"_s;
}

void TestCli::exitStatus() {
    QFETCH(Env, env);
    QFETCH(QByteArray, phrases);
    QFETCH(int, status);
    QFETCH(bool, requests);
    QFETCH(QString, message);
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s,
              phrases.isEmpty() ? QByteArray(MaxPhraseFileBytes + 1, 'a') : phrases);
    const int handshakes = m_stub.Handshakes();
    QProcess cli;
    Start(cli, home.path(), {}, CertsDir(), env);
    QVERIFY(cli.waitForFinished(60000));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput() + cli.readAllStandardError());
    QVERIFY2(out.contains(message), qPrintable(out));
    QCOMPARE(cli.exitCode(), status);
    if (!requests)
        QCOMPARE(m_stub.Handshakes(), handshakes);
}

// A run that can only fail alike ends at once with one plain line, before it tries every phrase.
void TestCli::failuresThatCanOnlyRepeat_data() {
    QTest::addColumn<bool>("portalDown");   // else the portal refuses our certificate
    QTest::addColumn<QString>("line");      // how the plain line begins
    QTest::addColumn<int>("requestErrors"); // "Ошибка: ERROR <phrase>: ..." lines
    QTest::newRow("portal down: the first page's attempts, then the end")
        << true << u"Портал недоступен: Failed to connect to 127.0.0.1 port"_s
        << TAttempts::ResultPageAttempts;
    QTest::newRow("certificate refused: not asked again")
        << false << u"Ошибка: ERROR_портал не принял сертификат клиента"_s << 0;
}

void TestCli::failuresThatCanOnlyRepeat() {
    QFETCH(bool, portalDown);
    QFETCH(QString, line);
    QFETCH(int, requestErrors);
    QTemporaryDir home, certs;
    WriteFile(home.path() + u"/keys.txt"_s, "Ведро\nКубки\nЛопаты\n");
    // A certificate of another CA, with the name and pass phrase of ours.
    QVERIFY(QFile::copy(CertsDir() + u"/rogue-cert.pem"_s, certs.filePath(u"01cert.pem"_s)));
    QVERIFY(QFile::copy(CertsDir() + u"/rogue-key.pem"_s, certs.filePath(u"01key.pem"_s)));
    QTcpServer closed; // a port nobody listens on
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString nowhere = u"https://127.0.0.1:%1"_s.arg(closed.serverPort());
    closed.close();
    const int handshakes = m_stub.Handshakes();
    QProcess cli;
    Start(cli, home.path(), {}, portalDown ? CertsDir() : certs.path(),
          portalDown ? Env{{u"FOLTRIN_PORTAL_ORIGIN"_s, nowhere}} : Env{});
    QVERIFY(cli.waitForFinished(90000));
    QCOMPARE(cli.exitCode(), 1);
    const QStringList out = WithoutStamps(QString::fromUtf8(cli.readAllStandardOutput()));
    // What a cron mail shows is short, and its last lines say what happened.
    QVERIFY2(out.size() <= 30, qPrintable(out.join(u'\n')));
    QCOMPARE(out.filter(u"Ошибка: ERROR "_s).size(), requestErrors);
    QVERIFY2(out.filter(line).size() == 1, qPrintable(out.join(u'\n')));
    const qsizetype summary = out.indexOf(QRegularExpression(u"Итог: .*"_s));
    QVERIFY2(summary > 0, qPrintable(out.join(u'\n')));
    if (portalDown)
        QVERIFY2(out[summary - 1].startsWith(line), qPrintable(out.join(u'\n')));
    else
        QCOMPARE(m_stub.Handshakes(), handshakes + 1);
    // The phrases after the first were never searched.
    QCOMPARE(out.filter(u"Кубки"_s).size(), 0);
}

void TestCli::killedKeepsItsLog() {
    // A run that is killed outright keeps every line it logged so far in its log file.
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Медленно");
    QProcess cli;
    Start(cli, home.path(), {u"interval=1"_s});
    QByteArray out = OutputUntilLoads(cli, 2);
    QCOMPARE(out.count("Загружаем"), 2);
    ::kill(pid_t(cli.processId()), SIGKILL);
    QVERIFY(cli.waitForFinished(10000));
    out += cli.readAllStandardOutput();
    QFile log(LogFileIn(home.path()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList logged = WithoutStamps(QString::fromUtf8(log.readAll()));
    const QStringList shown = WithoutStamps(QString::fromUtf8(out)).mid(1); // after "интервал"
    QVERIFY(logged.size() >= 5);
    QCOMPARE(logged, shown.mid(0, logged.size()));
    QCOMPARE(logged.count(u"Загружаем "_s + m_stub.Origin() + Ea44 + u"11"_s), 1);
}

void TestCli::unwritableProgramFolder() {
    // Not even root may create files in /proc.
    QProcess cli;
    Start(cli, u"/proc"_s,
          {u"--phrases"_s, QStringLiteral(FIXTURES_DIR "/card.html"), u"pubdate=today"_s});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 1);
    const QStringList out = WithoutStamps(QString::fromUtf8(cli.readAllStandardOutput()));
    // Not even the folder's lock file can be made there.
    QVERIFY2(out.filter(u"Ошибка: ERROR_Не удалось заблокировать папку /proc/"_s).size() == 1,
             qPrintable(out.join(u'\n')));
    // The log cannot be written either: said on stdout at once, not silently lost.
    QCOMPARE(out.filter(u"Не удалось записать лог /proc/log-"_s).size(), 1);
}

void TestCli::badArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown option") << QStringList{u"--bogus"_s};
    QTest::newRow("Today is not today") << QStringList{u"pubdate=Today"_s};
    QTest::newRow("empty pubdate") << QStringList{u"pubdate="_s};
    QTest::newRow("interval not a number") << QStringList{u"interval=1.5"_s};
    QTest::newRow("date in another layout") << QStringList{u"--published-to"_s, u"2024-03-05"_s};
    QTest::newRow("missing value") << QStringList{u"--phrases"_s};
    QTest::newRow("home that does not exist") << QStringList{u"--home"_s, u"/nonexistent/x"_s};
    QTest::newRow("phrase file that does not exist")
        << QStringList{u"--phrases"_s, u"/nonexistent"_s};
    QTest::newRow("PUBDATE in capitals") << QStringList{u"PUBDATE=today"_s};
    // The page check shares the run's command line: its own faults are faults of the arguments.
    QTest::newRow("page check without --url") << QStringList{u"--check-page"_s, u"page.html"_s};
    QTest::newRow("page check with a run option") << QStringList{
        u"--check-page"_s, u"page.html"_s, u"--url"_s, u"https://x/"_s, u"--only-new"_s};
}

void TestCli::badArguments() {
    QFETCH(QStringList, args);
    QTemporaryDir home;
    const qsizetype requests = m_stub.Requests().size();
    QProcess cli;
    Start(cli, home.path(), args);
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitCode(), 2);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.startsWith(u"foltrin-cli: "_s) && err.contains(u"usage: foltrin-cli"_s),
             qPrintable(err));
    QCOMPARE(cli.readAllStandardOutput(), QByteArray());
    QVERIFY(QDir(home.path()).isEmpty());
    QCOMPARE(m_stub.Requests().size(), requests); // nothing asked of the portal
}

void TestCli::help() {
    QProcess cli;
    Start(cli, QDir::tempPath(), {u"--help"_s});
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitCode(), 0);
    const QByteArray out = cli.readAllStandardOutput();
    QVERIFY(out.contains("FOLTRIN_PORTAL_ORIGIN") && out.contains("proxy.txt") &&
            out.contains("130") && out.contains("FOLTRIN_REQUEST_SECONDS"));
}

void TestCli::certificatesFromTheProgramFolder() {
    // Installed, the pair lives in the program folder and the run starts from anywhere.
    QTemporaryDir home, elsewhere;
    for (const QString &name : {u"01cert.pem"_s, u"01key.pem"_s})
        QVERIFY(QFile::copy(CertsDir() + u'/' + name, home.path() + u'/' + name));
    const QString phrases = home.path() + u"/phrases.txt"_s;
    WriteFile(phrases, "\xEF\xBB\xBFВедро\r\n");
    QProcess cli;
    Start(cli, home.path(), {u"--phrases"_s, phrases, u"interval=0"_s}, elsewhere.path());
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    const QStringList out = WithoutStamps(QString::fromUtf8(cli.readAllStandardOutput()));
    QVERIFY2(out.filter(u"ERROR"_s).isEmpty() && out.filter(u"Загружаем"_s).size() == 1,
             qPrintable(out.join(u'\n')));
}

void TestCli::layoutThatCannotBeUsed_data() {
    QTest::addColumn<QByteArray>("file"); // empty: the layout names no file
    QTest::addColumn<bool>("inSettings"); // [portal] layout= instead of --layout
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown name")
        << QByteArray() << false
        << u"ERROR_Разметка страниц \"2025\" не найдена: нет такой встроенной "
           "разметки и нет такого файла. Возможны: classic, 2026 или путь к "
           "файлу разметки"_s;
    const QByteArray broken(R"({"base": "2026", "search": {"nextPges": "x"}})");
    QTest::newRow("broken file") << broken << false
                                 << u"/layout.json: search.nextPges: неизвестный ключ"_s;
    // A file named in settings.ini is looked for beside it, not in the current folder.
    QTest::newRow("broken file named in settings.ini")
        << broken << true << u"/layout.json: search.nextPges: неизвестный ключ"_s;
}

void TestCli::layoutThatCannotBeUsed() {
    // The run ends at once: no request, no result file, exit 1.
    QFETCH(QByteArray, file);
    QFETCH(bool, inSettings);
    QFETCH(QString, error);
    QTemporaryDir home;
    QString layout = u"2025"_s;
    if (!file.isEmpty()) {
        layout = home.path() + u"/layout.json"_s;
        WriteFile(layout, file);
    }
    QStringList args{u"--layout"_s, layout};
    if (inSettings) {
        WriteFile(home.path() + u"/settings.ini"_s, "[portal]\nlayout=layout.json\n");
        args.clear();
    }
    WriteFile(home.path() + u"/keys.txt"_s, "Бумага");
    const qsizetype requests = m_stub.Requests().size();
    QProcess cli;
    Start(cli, home.path(), args, CertsDir(), {{u"FOLTRIN_LAYOUT"_s, QString()}});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 1);
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    QVERIFY2(out.contains(u"Ошибка: "_s) && out.contains(error), qPrintable(out));
    QCOMPARE(m_stub.Requests().size(), requests);
    QCOMPARE(QDir(home.path()).entryList({u"*.csv"_s}), QStringList());
}

void TestCli::layoutNamedInTheLog() {
    // No layout set: today's portal. The stand-in's ep44 notice is a kind 2026 does not name, so
    // it is read as a card, said once; its empty page is not read as a notice.
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Ведро\nВедро - x");
    QProcess cli;
    Start(cli, home.path(), {}, CertsDir(), {{u"FOLTRIN_LAYOUT"_s, QString()}});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 3);
    const QStringList out = WithoutStamps(QString::fromUtf8(cli.readAllStandardOutput()));
    QVERIFY2(out.size() > 2, qPrintable(out.join(u'\n')));
    QCOMPARE(out.mid(0, 2), (QStringList{u"Начинаем работу."_s, u"Разметка страниц: 2026"_s}));
    QCOMPARE(out.filter(u"не описан в разметке"_s),
             QStringList{u"Вид страницы ep44 не описан в разметке, читаем как карточку"_s});
    QCOMPARE(out.filter(u"Страница заявки не распознана (разметка 2026): "_s).size(), 2);
}

void TestCli::checkPage_data() {
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("title");
    QTest::newRow("classic") << QStringList() << u"КОНТРОЛЬНО-СЧЕТНАЯ ПАЛАТА ХАБАРОВСКОГО КРАЯ"_s;
    QTest::newRow("2026") << QStringList{u"--layout"_s, u"2026"_s}
                          << u"Поставка системных блоков и мониторов, подключаемых к компьютеру"_s;
}

void TestCli::checkPage() {
    QFETCH(QStringList, layout);
    QFETCH(QString, title);
    const qsizetype requests = m_stub.Requests().size();
    QProcess cli;
    Start(cli, QDir::tempPath(),
          QStringList{u"--check-page"_s,
                      QStringLiteral(FIXTURES_DIR "/real-2026/igorvolk-eis-card-44-ea20-2026.html"),
                      u"--url"_s,
                      u"https://zakupki.gov.ru/epz/order/notice/ea20/view/"
                      "common-info.html?regNumber=0122200003126000002"_s} +
              layout);
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitCode(), 0);
    const QStringList out = QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n');
    QVERIFY2(out.size() > 18, qPrintable(out.join(u'\n')));
    QCOMPARE(out[1], u"Вид страницы: ea20"_s);
    QCOMPARE(Trim(out[2]), u"Название для фильтра: "_s + title);
    QVERIFY(out.contains(u"Почта: ksp27-buh@yandex.ru"_s));
    QCOMPARE(m_stub.Requests().size(), requests);
}

// foltrin-cli started without --home: the program folder is FOLTRIN_HOME's.
static void StartWithHomeVariable(QProcess &cli, const QString &origin, const QString &homeVariable,
                                  const QStringList &args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"FOLTRIN_PORTAL_ORIGIN"_s, origin);
    env.insert(u"FOLTRIN_CA_FILE"_s, CertsDir() + u"/ca.pem"_s);
    env.insert(u"LANG"_s, u"ru_RU.UTF-8"_s);
    env.insert(u"LC_ALL"_s, u"ru_RU.UTF-8"_s);
    env.insert(u"FOLTRIN_HOME"_s, homeVariable);
    env.remove(u"FOLTRIN_LAYOUT"_s);
    cli.setProcessEnvironment(env);
    cli.setWorkingDirectory(CertsDir());
    cli.start(QStringLiteral(FOLTRIN_CLI), args);
    QVERIFY(cli.waitForStarted(5000));
}

void TestCli::programFolderFromTheEnvironment() {
    // The phrases and the layout come from the folder FOLTRIN_HOME names, and every file of the
    // run goes there; nothing is written beside the executable, the default otherwise.
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Ведро");
    WriteFile(home.path() + u"/settings.ini"_s, "[portal]\nlayout=classic\n");
    const QDir executableFolder = QFileInfo(QStringLiteral(FOLTRIN_CLI)).dir();
    const QStringList runFiles{u"*.csv"_s, u"*.xlsx"_s, u"log-*.txt"_s, u"notices.sqlite"_s};
    const QStringList besideExecutable = executableFolder.entryList(runFiles);
    QProcess cli;
    StartWithHomeVariable(cli, m_stub.Origin(), home.path(), {u"interval=0"_s});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    const QStringList out = WithoutStamps(QString::fromUtf8(cli.readAllStandardOutput()));
    QVERIFY2(out.contains(u"Разметка страниц: classic"_s), qPrintable(out.join(u'\n')));
    QCOMPARE(out.filter(u"Загружаем "_s),
             QStringList{u"Загружаем "_s + m_stub.Origin() +
                         u"/epz/order/notice/ep44/view/common-info.html?regNumber=6"_s});
    QCOMPARE(QDir(home.path()).entryList(runFiles, QDir::Files, QDir::Name),
             (QStringList{u"30.12.1899.csv"_s, u"30.12.1899.xlsx"_s,
                          QFileInfo(LogFileIn(home.path())).fileName(), u"notices.sqlite"_s}));
    QCOMPARE(executableFolder.entryList(runFiles), besideExecutable);
}

void TestCli::checkPageLayoutFromTheProgramFolder_data() {
    QTest::addColumn<bool>("homeOption"); // --home names a folder without settings.ini
    QTest::addColumn<QString>("layout");
    QTest::newRow("FOLTRIN_HOME's settings.ini") << false << u"classic"_s;
    QTest::newRow("--home over FOLTRIN_HOME") << true << u"2026"_s;
}

void TestCli::checkPageLayoutFromTheProgramFolder() {
    QFETCH(bool, homeOption);
    QFETCH(QString, layout);
    QTemporaryDir home, other;
    WriteFile(home.path() + u"/settings.ini"_s, "[portal]\nlayout=classic\n");
    QStringList args{u"--check-page"_s,
                     QStringLiteral(FIXTURES_DIR "/real-2026/igorvolk-eis-card-44-ea20-2026.html"),
                     u"--url"_s,
                     u"https://zakupki.gov.ru/epz/order/notice/ea20/view/"
                     "common-info.html?regNumber=0122200003126000002"_s};
    if (homeOption)
        args << u"--home"_s << other.path();
    QProcess cli;
    StartWithHomeVariable(cli, m_stub.Origin(), home.path(), args);
    QVERIFY(cli.waitForFinished(10000));
    const QStringList out = QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n');
    QCOMPARE(out.first(), u"Разметка страниц: "_s + layout);
    QVERIFY2(out.contains(u"Страница заявки распознана (разметка "_s + layout + u')'),
             qPrintable(out.join(u'\n')));
    QCOMPARE(cli.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
