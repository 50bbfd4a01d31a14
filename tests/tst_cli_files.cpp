// foltrin-cli and the files of its program folder: a full disk, two runs at once, a rerun while
// the portal is down, a Windows-1251 phrase file, the machine's locale, the workbook beside the
// result file, a killed run whose rows the next run takes into the notice store.
#include "scraper/common/codepage.h"
#include "scraper/run/prefetch.h"
#include "scraper/store/maildigest.h"
#include "scraper/store/noticestore.h"
#include "scraper/store/resultreader.h"
#include "tests/support/locale.h"
#include "tests/support/portalstub.h"
#include "tests/support/workbookreader.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
const QString Ea44 = u"/epz/order/notice/ea44/view/common-info.html?regNumber="_s;

QStringList LogFilesIn(const QString &home) {
    return QDir(home).entryList({u"log-*.txt"_s});
}

// Every line a whole row: CR LF at the end, fifteen quoted values.
int StrictRows(const QByteArray &csv) {
    if (!csv.endsWith("\r\n"))
        return -1;
    QList<QByteArray> lines = csv.split('\n');
    lines.removeLast();
    for (const QByteArray &line : lines) {
        if (!line.startsWith('"') || !line.endsWith("\"\r") ||
            line.mid(1, line.size() - 3).split('"').size() != 29)
            return -1;
    }
    return int(lines.size()) - 1;
}

// The result file's data rows, each its fifteen values (none of the fixtures' values holds ";").
QList<QStringList> CsvRows(const QByteArray &csv) {
    QStringDecoder decode("windows-1251");
    QStringList lines = QString(decode(csv)).split(u"\r\n"_s);
    lines.removeAll(QString());
    QList<QStringList> rows;
    for (const QString &line : lines.mid(1))
        rows << line.mid(1, line.size() - 2).replace(u"\"\""_s, u"\""_s).split(u"\";\""_s);
    return rows;
}

// The notices of "Цены": the card fixture with its price, deadline and number changed.
struct PricedNotice {
    QString Price, Deadline;
};
const QList<PricedNotice> &PricedNotices() {
    static const QList<PricedNotice> notices{{u"89 500,50"_s, u"11.03.2024 09:00"_s},
                                             {u"1 234 567,89"_s, u"12.03.2024 17:45"_s},
                                             {u"0,50"_s, u"29.02.2024 23:59"_s}};
    return notices;
}
} // namespace

class TestCliFiles : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void fullDiskEndsTheRun();
    void oneRunPerFolder();
    void rerunKeepsEarlierResult();
    void windows1251Phrases();
    void namesAndStampsIgnoreTheLocale_data();
    void namesAndStampsIgnoreTheLocale();
    void workbookAgreesWithTheCsvUnderRussianLocale();
    void workbookThatIsNotWholeFailsTheRun();
    void killedRunLeavesNoRowOutOfTheStore();
    void threeRunsThenExport();

  private:
    struct Options {
        QString Origin;           // the stand-in's when empty
        QStringList Unset;        // environment variables to drop
        QStringList Set;          // NAME=value
        rlim_t FileSizeLimit = 0; // RLIMIT_FSIZE of the child, SIGXFSZ ignored
    };
    void Start(QProcess &cli, const QString &home, const QStringList &args, const Options &options);
    TPortalStub m_stub;
};

void TestCliFiles::initTestCase() {
    // Rows of about 1.5 KB each: the result file fills long before the log does.
    const QByteArray number = "<span class=\"cardMainInfo__status\">№ 0373100000124000200</span>";
    const QByteArray title =
        number + "<span>Объект закупки</span><span>Бумага " + QByteArray(1500, 'x') + "</span>";
    for (int i = 1000; i < 1300; ++i) {
        m_stub.AddResult(u"Много"_s, Ea44 + QString::number(i));
        m_stub.AddNotice(Ea44 + QString::number(i), title);
    }
    for (int i = 100; i < 103; ++i) {
        m_stub.AddResult(u"Медленно"_s, Ea44 + QString::number(i));
        m_stub.AddNotice(Ea44 + QString::number(i), title);
    }
    for (int i = 200; i < 202; ++i) {
        m_stub.AddResult(u"Бумага"_s, Ea44 + QString::number(i));
        m_stub.AddNotice(Ea44 + QString::number(i),
                         number + "<span>Объект закупки</span><span>Бумага А4</span>");
    }
    const QByteArray card = ReadAll(QStringLiteral(FIXTURES_DIR "/card.html"));
    const QByteArray price = "1\u00A0234 567,89", deadline = "11.03.2024 09:00";
    QVERIFY(card.contains(price) && card.contains(deadline));
    for (int i = 0; i < PricedNotices().size(); ++i) {
        const QString target = Ea44 + QString::number(300 + i);
        m_stub.AddResult(u"Цены"_s, target);
        m_stub.AddNotice(target, QByteArray(card)
                                     .replace(price, PricedNotices()[i].Price.toUtf8())
                                     .replace(deadline, PricedNotices()[i].Deadline.toUtf8())
                                     .replace("0373100000124000001",
                                              "037310000012400030" + QByteArray::number(i)));
    }
    // Rows of about 350 bytes in the result file (14 KB), of 850 in the sheet (35 KB).
    const QByteArray longTitle =
        "<span>Объект закупки</span><span>Книга " + QString(200, u'ж').toUtf8() + "</span>";
    for (int i = 400; i < 440; ++i) {
        m_stub.AddResult(u"Книга"_s, Ea44 + QString::number(i));
        m_stub.AddNotice(Ea44 + QString::number(i), longTitle);
    }
    // One notice published on each of three days.
    for (int day = 1; day <= 3; ++day) {
        const QString target = Ea44 + QString::number(500 + day);
        m_stub.Write(u"search.tsv"_s, u"Даты\t%1\t\t0%2.03.2026\n"_s.arg(target).arg(day).toUtf8());
        m_stub.AddNotice(target,
                         QByteArray(card).replace(
                             "0373100000124000001",
                             "03731000001260005" + QByteArray::number(day).rightJustified(2, '0')));
    }
    QVERIFY(m_stub.Start(50));
}

void TestCliFiles::Start(QProcess &cli, const QString &home, const QStringList &args,
                         const Options &options) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"FOLTRIN_PORTAL_ORIGIN"_s,
               options.Origin.isEmpty() ? m_stub.Origin() : options.Origin);
    env.insert(u"FOLTRIN_CA_FILE"_s, CertsDir() + u"/ca.pem"_s);
    env.insert(u"LANG"_s, u"ru_RU.UTF-8"_s);
    env.insert(u"LC_ALL"_s, u"ru_RU.UTF-8"_s);
    for (const QString &name : options.Unset)
        env.remove(name);
    for (const QString &pair : options.Set)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    cli.setProcessEnvironment(env);
    cli.setWorkingDirectory(CertsDir());
    const rlim_t limit = options.FileSizeLimit;
    if (limit > 0)
        cli.setChildProcessModifier([limit] {
            std::signal(SIGXFSZ, SIG_IGN); // stays ignored across exec
            const rlimit small{limit, limit};
            setrlimit(RLIMIT_FSIZE, &small);
        });
    cli.start(QStringLiteral(FOLTRIN_CLI), QStringList{u"--home"_s, home} + args);
    QVERIFY(cli.waitForStarted(5000));
}

void TestCliFiles::fullDiskEndsTheRun() {
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Много");
    const double since = TPortalStub::NowMs();
    QProcess cli;
    Options full;
    full.FileSizeLimit = 16 * 1024;
    Start(cli, home.path(), {u"pubdate=05.03.2024"_s, u"interval=0"_s}, full);
    QVERIFY(cli.waitForFinished(60000));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    QCOMPARE(cli.exitCode(), 1);

    const QString path = home.path() + u"/05.03.2024.csv"_s;
    const QStringList errors = out.split(u'\n').filter(u"ERROR"_s);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(u"ERROR_"_s) && errors[0].contains(path) &&
                 !errors[0].contains(u"Unknown error"_s),
             qPrintable(errors[0]));
    QVERIFY(!out.contains(u"Сбор данных завершен"_s));

    // Only whole rows, and the notice whose row did not fit was the last request but for the
    // next ones the run asks for ahead while a row is written.
    const int rows = StrictRows(ReadAll(path));
    QVERIFY2(rows > 0, qPrintable(out));
    QThread::msleep(300); // the stand-in logs a request just after its answer
    QStringList notices;
    for (const RequestLogLine &r : m_stub.RequestsSince(since, 0))
        if (r.Target.startsWith(Ea44))
            notices << r.Target;
    QVERIFY2(notices.size() >= rows + 1 && notices.size() <= rows + 1 + TNoticePrefetch::Depth,
             qPrintable(notices.join(u'\n')));
    QCOMPARE(notices.value(rows), Ea44 + QString::number(1000 + rows));
}

void TestCliFiles::oneRunPerFolder() {
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Медленно");
    QProcess first;
    // Two seconds between requests leave the second run ample time to find the folder busy.
    Start(first, home.path(), {u"pubdate=05.03.2024"_s, u"interval=2"_s}, {});
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (!out.contains("Загружаем") && timer.elapsed() < 20000) {
        first.waitForReadyRead(100);
        out += first.readAllStandardOutput();
    }
    QVERIFY(out.contains("Загружаем"));

    QProcess second;
    Start(second, home.path(), {u"pubdate=05.03.2024"_s, u"interval=0"_s}, {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 75);
    const QString err = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(err.contains(home.path()), qPrintable(err));
    QVERIFY(!second.readAllStandardOutput().contains("Начинаем работу"));

    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(StrictRows(ReadAll(home.path() + u"/05.03.2024.csv"_s)), 3);
    QCOMPARE(LogFilesIn(home.path()).size(), 1); // the second run wrote no log
    QVERIFY(!QFileInfo::exists(home.path() + u"/05.03.2024 (2).csv"_s));
}

void TestCliFiles::rerunKeepsEarlierResult() {
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Бумага");
    const QString path = home.path() + u"/05.03.2024.csv"_s;
    QProcess good;
    Start(good, home.path(), {u"pubdate=05.03.2024"_s}, {});
    QVERIFY(good.waitForFinished(30000));
    const QByteArray earlier = ReadAll(path);
    const QByteArray earlierBook = ReadAll(home.path() + u"/05.03.2024.xlsx"_s);
    QCOMPARE(StrictRows(earlier), 2);

    // Twice against a portal that is down: the good file and its workbook stay as they were,
    // and the failed runs leave no empty files beside them.
    Options down;
    down.Origin = u"https://127.0.0.1:1"_s;
    for (int i = 0; i < 2; ++i) {
        QProcess rerun;
        Start(rerun, home.path(), {u"pubdate=05.03.2024"_s}, down);
        QVERIFY(rerun.waitForFinished(60000));
        QCOMPARE(rerun.exitCode(), 1);
        QCOMPARE(ReadAll(path), earlier);
        QCOMPARE(ReadAll(home.path() + u"/05.03.2024.xlsx"_s), earlierBook);
        QCOMPARE(QDir(home.path()).entryList({u"*.csv"_s, u"*.xlsx"_s}),
                 (QStringList{u"05.03.2024.csv"_s, u"05.03.2024.xlsx"_s}));
    }
}

void TestCliFiles::windows1251Phrases() {
    QTemporaryDir home;
    const QString phrases = home.path() + u"/phrases.txt"_s;
    WriteFile(phrases, EncodeWindows1251(u"Бумага\r\n"_s));
    QProcess cli;
    Start(cli, home.path(), {u"--phrases"_s, phrases, u"pubdate=05.03.2024"_s}, {});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    QVERIFY2(out.contains(u"Бумага: нашлось 2 записей"_s), qPrintable(out));
    QCOMPARE(StrictRows(ReadAll(home.path() + u"/05.03.2024.csv"_s)), 2);
}

void TestCliFiles::namesAndStampsIgnoreTheLocale_data() {
    QTest::addColumn<QStringList>("unset");
    QTest::addColumn<QStringList>("set");
    const QStringList all{u"LANG"_s, u"LC_ALL"_s, u"LC_TIME"_s, u"LANGUAGE"_s};
    QTest::newRow("en_US") << all << QStringList{u"LANG=en_US.UTF-8"_s};
    QTest::newRow("de_DE") << all << QStringList{u"LC_ALL=de_DE.UTF-8"_s};
    QTest::newRow("LANG unset, as under cron") << all << QStringList();
}

void TestCliFiles::namesAndStampsIgnoreTheLocale() {
    QFETCH(QStringList, unset);
    QFETCH(QStringList, set);
    for (const QString &pair : set) // the run must really see that desktop, not "C"
        FOLTRIN_REQUIRE_LOCALE(pair.section(u'=', 1).toUtf8().constData());
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Бумага");
    QProcess cli;
    Options locale;
    locale.Unset = unset;
    locale.Set = set;
    Start(cli, home.path(), {u"pubdate=05.03.2024"_s}, locale);
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(StrictRows(ReadAll(home.path() + u"/05.03.2024.csv"_s)), 2);

    // Every line of the run starts with its time stamp; the argument lines carry none.
    QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n');
    lines.removeAll(QString());
    static const QRegularExpression stamp(u"^\\d\\d\\.\\d\\d\\.\\d{4} \\d{1,2}:\\d\\d:\\d\\d: "_s);
    const QStringList run = lines.mid(2);
    QVERIFY(!run.isEmpty());
    for (const QString &line : run)
        QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
    QVERIFY(lines.filter(u"дата публикации от 05.03.2024 "_s).size() == 1);
}

// Read back by an independent reader, the workbook of a run on a Russian desktop holds the very
// prices and deadlines of the result file: the library printed them with a decimal comma there,
// and a spreadsheet showed 89 500,50 as 89 500,00 and a 09:00 deadline as midnight.
void TestCliFiles::workbookAgreesWithTheCsvUnderRussianLocale() {
    FOLTRIN_REQUIRE_LOCALE("ru_RU.UTF-8"); // Start() runs the program under it
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Цены");
    QProcess cli;
    Start(cli, home.path(), {u"pubdate=05.03.2024"_s}, {});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);

    const QList<QStringList> csv = CsvRows(ReadAll(home.path() + u"/05.03.2024.csv"_s));
    const QJsonObject sheet = ReadWorkbook(home.path() + u"/05.03.2024.xlsx"_s);
    QCOMPARE(csv.size(), PricedNotices().size());
    QCOMPARE(sheet[u"rows"].toArray().size(), 1 + csv.size());
    for (int r = 0; r < csv.size(); ++r) {
        const QStringList &values = csv[r];
        QCOMPARE(values.size(), 15);
        QCOMPARE(values[1], QString(PricedNotices()[r].Price).remove(u' '));
        QCOMPARE(values[10], PricedNotices()[r].Deadline);

        const QJsonObject price = WorkbookCell(sheet, r + 1, 1);
        QCOMPARE(price[u"type"].toString(), u"number"_s);
        QCOMPARE(price[u"value"].toDouble(),
                 QString(values[1]).remove(u' ').replace(u',', u'.').toDouble());
        for (const int column : {5, 10}) {
            const QJsonObject date = WorkbookCell(sheet, r + 1, column);
            QCOMPARE(date[u"type"].toString(), u"date"_s);
            const QString format =
                values[column].size() > 10 ? u"dd.MM.yyyy HH:mm"_s : u"dd.MM.yyyy"_s;
            const QString shown =
                values[column].size() > 10 ? u"yyyy-MM-dd HH:mm"_s : u"yyyy-MM-dd"_s;
            QCOMPARE(date[u"value"].toString(),
                     QDateTime::fromString(values[column], format).toString(shown));
        }
        QCOMPARE(WorkbookCell(sheet, r + 1, 2)[u"value"].toString(), values[2]);
    }
}

// A workbook the disk had no room for is an error of the run, not a file that looks whole: with
// a file size limit the result file still fits, the sheet's temporary file does not.
void TestCliFiles::workbookThatIsNotWholeFailsTheRun() {
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Книга");
    QProcess cli;
    Options limited;
    limited.FileSizeLimit = 24 * 1024;
    Start(cli, home.path(), {u"pubdate=05.03.2024"_s, u"interval=0"_s}, limited);
    QVERIFY(cli.waitForFinished(60000));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    QCOMPARE(cli.exitCode(), 1);

    const QString workbook = home.path() + u"/05.03.2024.xlsx"_s;
    const QStringList errors = out.split(u'\n').filter(u"ERROR_"_s);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(workbook), qPrintable(errors[0]));
    QVERIFY2(!QFileInfo::exists(workbook), "a workbook that is not whole was left behind");
    QCOMPARE(StrictRows(ReadAll(home.path() + u"/05.03.2024.csv"_s)), 40);
}

// kill -9 in the middle of a run: rows are on disk whose records were never committed. The next
// run takes every one of them into the store, and says how many.
void TestCliFiles::killedRunLeavesNoRowOutOfTheStore() {
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Много");
    QProcess killed;
    Start(killed, home.path(), {u"pubdate=05.03.2024"_s, u"interval=0"_s}, {});
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (out.count("Загружаем") < 40 && timer.elapsed() < 30000) {
        killed.waitForReadyRead(100);
        out += killed.readAllStandardOutput();
    }
    QVERIFY(out.count("Загружаем") >= 40);
    ::kill(pid_t(killed.processId()), SIGKILL);
    QVERIFY(killed.waitForFinished(10000));
    QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
    const QStringList logs = LogFilesIn(home.path());
    QCOMPARE(logs.size(), 1);

    // Every whole row: a kill in the middle of a write may leave the last one cut short.
    const QString path = home.path() + u"/05.03.2024.csv"_s;
    const QByteArray written = ReadAll(path);
    const ResultFileRows file = ParseResultFile(written);
    const QList<NoticeRecord> &rows = file.Rows;
    QVERIFY(rows.size() > 0);
    QVERIFY(file.Skipped <= (written.endsWith("\r\n") ? 0 : 1));
    const QString storePath = home.path() + u"/notices.sqlite"_s;
    const auto inStore = [&](const QString &run) {
        TNoticeStore store;
        store.Open(storePath);
        int found = 0;
        for (const NoticeRecord &row : rows) {
            const std::optional<StoredNotice> stored = store.Find(row[NoticeColumn::Url]);
            // The killed run's values and file, whether recorded by it or taken in later.
            if (stored && stored->Row.Values == row.Values && stored->FirstRun == run &&
                stored->FirstFile == path)
                ++found;
        }
        return found;
    };
    const int missing = int(rows.size()) - inStore(logs[0]);
    qInfo("%lld rows written, %d of them not in the store after the kill", qlonglong(rows.size()),
          missing);

    WriteFile(home.path() + u"/keys.txt"_s, "Бумага");
    QProcess next;
    Start(next, home.path(), {u"pubdate=05.03.2024"_s, u"interval=0"_s}, {});
    QVERIFY(next.waitForFinished(30000));
    QCOMPARE(next.exitCode(), 0);
    const QString said = QString::fromUtf8(next.readAllStandardOutput());
    // The killed run mailed nothing: its notices are the next run's to mail, with their rows
    // where they are.
    QStringList nextLogs = LogFilesIn(home.path());
    nextLogs.removeAll(logs[0]);
    QCOMPARE(nextLogs.size(), 1);
    QVERIFY2(inStore(nextLogs[0]) == int(rows.size()), qPrintable(said));
    TStoreLocation location;
    location.LocalPath = storePath;
    QList<DigestNotice> mailed;
    QString why;
    QVERIFY2(ReadNewNotices(location, nextLogs[0], {home.path() + u"/05.03.2024 (2).csv"_s, path},
                            &mailed, &why),
             qPrintable(why));
    QVERIFY(mailed.size() >= rows.size());
    const QStringList taken = said.split(u'\n').filter(u"прерванных запусков"_s);
    if (missing == 0) {
        QVERIFY2(taken.isEmpty(), qPrintable(said));
    } else {
        QCOMPARE(taken.size(), 1);
        QVERIFY2(taken[0].contains(u": %1 (из файлов "_s.arg(missing) + path + u')'),
                 qPrintable(taken[0]));
    }
    // The killed run's file is left as it was.
    QCOMPARE(ReadAll(path), written);
}

// Three nightly runs over three publication days, then --export with no filter: the store holds
// one row per notice of all three runs, and the export's cells are those of the runs' own
// workbooks, which agree with their result files.
void TestCliFiles::threeRunsThenExport() {
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Даты");
    QMap<QString, QJsonArray> runRows; // by notice number: its row in its run's workbook
    for (int day = 1; day <= 3; ++day) {
        const QString date = u"0%1.03.2026"_s.arg(day);
        QProcess cli;
        Start(cli, home.path(), {u"pubdate="_s + date, u"--published-to"_s, date}, {});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        const QList<QStringList> csv = CsvRows(ReadAll(home.path() + u'/' + date + u".csv"_s));
        QCOMPARE(csv.size(), 1);
        const QJsonArray rows =
            ReadWorkbook(home.path() + u'/' + date + u".xlsx"_s)[u"rows"].toArray();
        QCOMPARE(rows[1].toArray()[int(NoticeColumn::Number)].toObject()[u"value"].toString(),
                 csv[0][int(NoticeColumn::Number)]);
        runRows.insert(csv[0][int(NoticeColumn::Number)], rows[1].toArray());
    }
    QCOMPARE(runRows.size(), 3);

    QProcess exporter;
    Start(exporter, home.path(), {u"--export"_s, home.path() + u"/all.xlsx"_s}, {});
    QVERIFY(exporter.waitForFinished(30000));
    QCOMPARE(exporter.exitCode(), 0);
    const QJsonArray exported = ReadWorkbook(home.path() + u"/all.xlsx"_s)[u"rows"].toArray();
    QCOMPARE(exported.size(), 1 + 3);
    for (qsizetype row = 1; row < exported.size(); ++row) {
        const QJsonArray cells = exported[row].toArray();
        const QString number = cells[int(NoticeColumn::Number)].toObject()[u"value"].toString();
        QVERIFY2(runRows.contains(number), qPrintable(number));
        for (int column = 0; column < NoticeColumnCount; ++column)
            QCOMPARE(cells[column].toObject()[u"value"],
                     runRows[number][column].toObject()[u"value"]);
        runRows.remove(number);
    }
}

QTEST_GUILESS_MAIN(TestCliFiles)
#include "tst_cli_files.moc"
