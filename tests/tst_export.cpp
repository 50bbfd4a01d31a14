// foltrin-cli --export: the notices of the program folder's store into a workbook, which an
// independent reader reads back; the filters, and the failures with their exit codes.
#include "tests/support/noticestore.h"
#include "tests/support/workbookreader.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
struct TOutcome {
    int Exit = -1;
    QString Out, Err;
};

// The notices of every test: three to show, newest last, and a hidden one.
QList<TStoredNotice> Notices() {
    QList<TStoredNotice> notices(4);
    notices[0] = SampleNotice(u"0373100000126000001"_s, u"Бумага офисная А4"_s, u"ООО «Ромашка»"_s);
    notices[0].Deadline = u"11.03.2026 09:00"_s;
    notices[0].FirstSeen = u"2026-03-01T23:59:59.999+03:00"_s;
    notices[0].Phrases = u"бумага\nканцтовары"_s;
    // A new edition of the first came on the third.
    notices[0].ChangedAt = u"2026-03-03T08:00:00.000+03:00"_s;
    notices[0].Changes = u"deadline"_s;
    notices[1] =
        SampleNotice(u"0373100000126000002"_s, u"Ведро пластиковое"_s, u"МБОУ Школа № 5"_s);
    notices[1].FirstSeen = u"2026-03-02T00:00:00.000+03:00"_s;
    notices[1].Price = u"цена не указана"_s;
    notices[1].Phrases = u"ведро"_s;
    notices[2] =
        SampleNotice(u"0373100000126000003"_s, u"Бумага для принтера 100%_"_s, u"ГБУ Больница"_s);
    notices[2].FirstSeen = u"2026-03-03T12:00:00.000+03:00"_s;
    notices[3] =
        SampleNotice(u"0373100000126000004"_s, u"Бумага, скрытая пользователем"_s, u"АО Завод"_s);
    notices[3].FirstSeen = u"2026-03-04T12:00:00.000+03:00"_s;
    notices[3].Mark = int(NoticeMark::Hidden);
    return notices;
}

// The notice numbers of a workbook's data rows, in order.
QStringList Numbers(const QJsonObject &sheet) {
    QStringList numbers;
    const int rows = int(sheet[u"rows"_s].toArray().size());
    for (int row = 1; row < rows; ++row)
        numbers << WorkbookCell(sheet, row, int(NoticeColumn::Number))[u"value"_s].toString();
    return numbers;
}

QStringList Numbered(const QList<int> &last) {
    QStringList numbers;
    for (const int n : last)
        numbers << u"037310000012600000"_s + QString::number(n);
    return numbers;
}
} // namespace

class TestExport : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init();
    void writesTheStoredRowsAsARunDoes();
    void anOlderStoreIsBroughtUpToDate();
    void filters_data();
    void filters();
    void failures_data();
    void failures();
    void target_data();
    void target();

  private:
    TOutcome Export(const QStringList &args);
    QString Store() const { return m_home->path() + u"/notices.sqlite"_s; }
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestExport::init() {
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

TOutcome TestExport::Export(const QStringList &args) {
    QProcess cli;
    cli.setWorkingDirectory(m_home->path());
    cli.start(QStringLiteral(FOLTRIN_CLI), QStringList{u"--home"_s, m_home->path()} + args);
    TOutcome outcome;
    if (!cli.waitForFinished(30000) || cli.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.Exit = cli.exitCode();
    outcome.Out = QString::fromUtf8(cli.readAllStandardOutput());
    outcome.Err = QString::fromUtf8(cli.readAllStandardError());
    return outcome;
}

void TestExport::writesTheStoredRowsAsARunDoes() {
    QVERIFY(FillNoticeStore(Store(), Notices()));
    const QString book = m_home->path() + u"/все.xlsx"_s;
    const TOutcome outcome = Export({u"--export"_s, book});
    QCOMPARE(outcome.Exit, 0);
    QVERIFY2(outcome.Out.contains(u"Выгружено заявок: 3"_s), qPrintable(outcome.Out));

    const QJsonObject sheet = ReadWorkbook(book);
    // Newest first; the notice the user hid stays out.
    QCOMPARE(Numbers(sheet), Numbered({3, 2, 1}));
    const QJsonObject number = WorkbookCell(sheet, 3, int(NoticeColumn::Number));
    QCOMPARE(number[u"type"_s].toString(), u"text"_s);
    QCOMPARE(number[u"value"_s].toString(), u"0373100000126000001"_s);
    const QJsonObject price = WorkbookCell(sheet, 3, int(NoticeColumn::Price));
    QCOMPARE(price[u"type"_s].toString(), u"number"_s);
    QCOMPARE(price[u"value"_s].toDouble(), 1500.0);
    QCOMPARE(WorkbookCell(sheet, 2, int(NoticeColumn::Price))[u"value"_s].toString(),
             u"цена не указана"_s);
    const QJsonObject deadline = WorkbookCell(sheet, 3, int(NoticeColumn::Deadline));
    QCOMPARE(deadline[u"type"_s].toString(), u"date"_s);
    QCOMPARE(deadline[u"value"_s].toString(), u"2026-03-11 09:00"_s);
    QCOMPARE(WorkbookCell(sheet, 3, int(NoticeColumn::Customer))[u"value"_s].toString(),
             u"ООО «Ромашка»"_s);
    // The phrase column holds the phrase that found the notice first.
    QCOMPARE(WorkbookCell(sheet, 3, NoticeColumnCount)[u"value"_s].toString(), u"бумага"_s);
    QCOMPARE(WorkbookCell(sheet, 2, NoticeColumnCount)[u"value"_s].toString(), u"ведро"_s);
}

// A store the previous version wrote, exported before any run of this one: taken up to this
// version, then read.
void TestExport::anOlderStoreIsBroughtUpToDate() {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"v1"_s);
        db.setDatabaseName(Store());
        QVERIFY(db.open());
        QSqlQuery query(db);
        for (const QString &statement :
             NoticeStoreMigrations()[0] +
                 QStringList{
                     u"UPDATE store_version SET version = 1"_s,
                     u"INSERT INTO notices (notice_key, number, title, url, first_seen, last_seen) "
                     u"VALUES ('/n?regNumber=1', '1', 'Бумага', 'https://portal/n?regNumber=1', "
                     u"'2026-03-04T06:00:00.000+03:00', '2026-03-04T06:00:00.000+03:00')"_s})
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(u"v1"_s);
    const TOutcome outcome = Export({u"--export"_s, m_home->path() + u"/out.xlsx"_s});
    QVERIFY2(outcome.Exit == 0 && outcome.Out.contains(u"Выгружено заявок: 1"_s),
             qPrintable(outcome.Err));
    QCOMPARE(StoreValue(Store(), u"SELECT version FROM store_version WHERE ? = 1"_s, 1).toInt(),
             NoticeStoreVersion);
}

void TestExport::filters_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QString>("lastLook"); // the tab's last look; empty: none
    QTest::newRow("since: the day itself, from its midnight")
        << QStringList{u"--since"_s, u"02.03.2026"_s} << QList<int>{3, 2} << QString();
    QTest::newRow("search: Cyrillic in capitals")
        << QStringList{u"--search"_s, u"БУМАГА"_s} << QList<int>{3, 1} << QString();
    QTest::newRow("search: the customer")
        << QStringList{u"--search"_s, u"ромашка"_s} << QList<int>{1} << QString();
    QTest::newRow("search: part of the number")
        << QStringList{u"--search"_s, u"126000002"_s} << QList<int>{2} << QString();
    QTest::newRow("search: every word, anywhere")
        << QStringList{u"--search"_s, u"принтера  бумага"_s} << QList<int>{3} << QString();
    QTest::newRow("search: % is a character, not a wildcard")
        << QStringList{u"--search"_s, u"%"_s} << QList<int>{3} << QString();
    QTest::newRow("search: _ is a character, not a wildcard")
        << QStringList{u"--search"_s, u"_"_s} << QList<int>{3} << QString();
    QTest::newRow("search: a quote is just text")
        << QStringList{u"--search"_s, u"'"_s} << QList<int>{} << QString();
    QTest::newRow("since and search")
        << QStringList{u"--search"_s, u"бумага"_s, u"--since"_s, u"02.03.2026"_s} << QList<int>{3}
        << QString();
    QTest::newRow("new and changed since: first seen or changed then")
        << QStringList{u"--since"_s, u"03.03.2026"_s, u"--new-and-changed"_s} << QList<int>{3, 1}
        << QString();
    QTest::newRow("new and changed since the last look")
        << QStringList{u"--new-and-changed"_s} << QList<int>{3, 1}
        << u"2026-03-02T12:00:00.000+03:00"_s;
    QTest::newRow("new and changed, never looked: all")
        << QStringList{u"--new-and-changed"_s} << QList<int>{3, 2, 1} << QString();
}

void TestExport::filters() {
    QFETCH(QStringList, args);
    QFETCH(QList<int>, numbers);
    QFETCH(QString, lastLook);
    QVERIFY(FillNoticeStore(Store(), Notices()));
    if (!lastLook.isEmpty())
        StoreValue(Store(), u"INSERT INTO store_meta (name, value) VALUES ('last_look', ?)"_s,
                   lastLook);
    const QString book = m_home->path() + u"/выбор.xlsx"_s;
    const TOutcome outcome = Export(QStringList{u"--export"_s, book} + args);
    QCOMPARE(outcome.Exit, 0);
    QVERIFY2(outcome.Out.contains(u"Выгружено заявок: %1"_s.arg(numbers.size())),
             qPrintable(outcome.Out));
    QCOMPARE(Numbers(ReadWorkbook(book)), Numbered(numbers));
}

void TestExport::failures_data() {
    enum Store { None, Filled, NotAStore, Newer };
    QTest::addColumn<int>("store");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("says");
    const QString book = u"out.xlsx"_s;
    QTest::newRow("no store yet") << int(None) << QStringList{u"--export"_s, book} << 1
                                  << u"ещё нет"_s;
    QTest::newRow("not a store") << int(NotAStore) << QStringList{u"--export"_s, book} << 1
                                 << u"Не удалось прочитать базу заявок"_s;
    QTest::newRow("a newer program's store")
        << int(Newer) << QStringList{u"--export"_s, book} << 1 << u"версии 99"_s;
    QTest::newRow("file cannot be written")
        << int(Filled) << QStringList{u"--export"_s, u"нет такой папки/out.xlsx"_s} << 1
        << u"out.xlsx"_s;
    QTest::newRow("bad date") << int(Filled)
                              << QStringList{u"--export"_s, book, u"--since"_s, u"31.02.2026"_s}
                              << 2 << u"--since needs a date DD.MM.YYYY"_s;
    QTest::newRow("search without its text")
        << int(Filled) << QStringList{u"--export"_s, book, u"--search"_s} << 2
        << u"--search needs a text"_s;
    QTest::newRow("export without its file")
        << int(Filled) << QStringList{u"--export"_s} << 2 << u"--export needs a file"_s;
    QTest::newRow("a run's option")
        << int(Filled) << QStringList{u"--export"_s, book, u"--only-new"_s} << 2
        << u"unknown argument with --export: --only-new"_s;
    QTest::newRow("new and changed without export")
        << int(Filled) << QStringList{u"--new-and-changed"_s} << 2
        << u"unknown argument \"--new-and-changed\""_s;
    QTest::newRow("since without export")
        << int(Filled) << QStringList{u"--since"_s, u"01.03.2026"_s} << 2
        << u"unknown argument \"--since\""_s;
}

void TestExport::failures() {
    QFETCH(int, store);
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QString, says);
    if (store == 1 || store == 3)
        QVERIFY(FillNoticeStore(Store(), Notices()));
    if (store == 3)
        QVERIFY(StoreValue(Store(), u"UPDATE store_version SET version = ?"_s, 99).isNull());
    if (store == 2) {
        QFile garbage(Store());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    }
    const QByteArray before = [&] {
        QFile f(Store());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const TOutcome outcome = Export(args);
    QCOMPARE(outcome.Exit, exit);
    QVERIFY2(outcome.Err.contains(says), qPrintable(outcome.Err));
    QVERIFY2(outcome.Out.isEmpty(), qPrintable(outcome.Out));
    // Nothing is written: no workbook, no store where there was none, the store as it was.
    QVERIFY(!QFile::exists(m_home->path() + u"/out.xlsx"_s));
    QCOMPARE(QFile::exists(Store()), store != 0);
    QFile after(Store());
    QCOMPARE(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray(), before);
}

// What stands where --export is told to write, before it runs.
enum class Target {
    Store,
    ResultWithRows,
    LinkToStore,
    FileOutside,
    LinkOutside,
    Folder,
    Fifo,
    NewOutside
};
Q_DECLARE_METATYPE(Target)

void TestExport::target_data() {
    QTest::addColumn<Target>("target");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("says"); // on stderr; empty: written
    const QString home = u"файл папки программы"_s;
    QTest::newRow("the store") << Target::Store << false << home;
    QTest::newRow("a link to the store") << Target::LinkToStore << false << home;
    // The program folder's files are refused even with --replace.
    QTest::newRow("the store, --replace") << Target::Store << true << home;
    QTest::newRow("a result file with rows, --replace") << Target::ResultWithRows << true << home;
    QTest::newRow("a file elsewhere") << Target::FileOutside << false << u"--replace"_s;
    QTest::newRow("a file elsewhere, --replace") << Target::FileOutside << true << QString();
    // The file the link names takes the workbook; the link stays.
    QTest::newRow("a link elsewhere, --replace") << Target::LinkOutside << true << QString();
    QTest::newRow("a folder, --replace") << Target::Folder << true << u"не обычный файл"_s;
    // Opened for writing, a FIFO would wait for a reader for ever.
    QTest::newRow("a FIFO, --replace") << Target::Fifo << true << u"не обычный файл"_s;
    QTest::newRow("a new name elsewhere") << Target::NewOutside << false << QString();
}

void TestExport::target() {
    QFETCH(Target, target);
    QFETCH(bool, replace);
    QFETCH(QString, says);
    QVERIFY(FillNoticeStore(Store(), Notices()));
    QTemporaryDir outside;
    const QByteArray kept = "rows of somebody's own\r\n";
    QString path = outside.filePath(u"out.xlsx"_s);
    if (target == Target::Store) {
        path = Store();
    } else if (target == Target::ResultWithRows) {
        path = m_home->filePath(u"16.12.2026.csv"_s);
    } else if (target == Target::LinkToStore) {
        QVERIFY(QFile::link(Store(), path));
    } else if (target == Target::LinkOutside) {
        QVERIFY(QFile::link(outside.filePath(u"kept.xlsx"_s), path));
    } else if (target == Target::Folder) {
        QVERIFY(QDir().mkdir(path));
    } else if (target == Target::Fifo) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    if (target == Target::ResultWithRows || target == Target::FileOutside ||
        target == Target::LinkOutside) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(kept) == kept.size());
    }
    const auto bytes = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray store = bytes(Store());
    const QByteArray before = QFileInfo(path).isFile() ? bytes(path) : QByteArray();

    const TOutcome outcome = Export(QStringList{u"--export"_s, path} +
                                    (replace ? QStringList{u"--replace"_s} : QStringList()));
    if (says.isEmpty()) {
        QCOMPARE(outcome.Exit, 0);
        QVERIFY2(outcome.Out.contains(u"Выгружено заявок: 3"_s), qPrintable(outcome.Out));
        QCOMPARE(Numbers(ReadWorkbook(path)), Numbered({3, 2, 1}));
        QCOMPARE(QFileInfo(path).isSymLink(), target == Target::LinkOutside);
    } else {
        QCOMPARE(outcome.Exit, 1);
        QVERIFY2(outcome.Err.contains(says), qPrintable(outcome.Err));
        QVERIFY2(outcome.Out.isEmpty(), qPrintable(outcome.Out));
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).isFile() ? bytes(path) : QByteArray(), before);
        QCOMPARE(QFileInfo(path).isDir(), target == Target::Folder);
    }
    // The store as it was, and still a store; no half-written file left behind anywhere.
    QCOMPARE(bytes(Store()), store);
    QCOMPARE(StoreValue(Store(), u"SELECT count(*) FROM notices WHERE 1 = ?"_s, 1).toInt(), 4);
    for (const QString &folder : {m_home->path(), outside.path()}) {
        QDirIterator parts(folder, {u"*.part"_s}, QDir::Files | QDir::Hidden);
        QVERIFY2(!parts.hasNext(), qPrintable(parts.hasNext() ? parts.next() : QString()));
    }
}

QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
