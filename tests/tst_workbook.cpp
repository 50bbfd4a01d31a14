// The workbook read back by an independent reader (tests/xlsx_cells.py: Python's zipfile and
// xml.etree): what a spreadsheet shows in every cell.

#include "scraper/common/runerror.h"
#include "scraper/output/rowoutput.h"
#include "scraper/output/workbook.h"
#include "tests/support/locale.h"
#include "tests/support/workbookreader.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace foltrin;
using namespace foltrin::test;

namespace {

struct Row {
    NoticeRecord Record;
    QString Phrase;
};

// A notice as the portal gives it; tests change one value at a time.
NoticeRecord SampleRecord(const QString &number = QStringLiteral("0373100000124000001")) {
    NoticeRecord r;
    r.Values = {QStringLiteral("44"),
                QStringLiteral("1234567,89"),
                number,
                QStringLiteral("Поставка бумаги"),
                QStringLiteral("http://www.etp.example"),
                QStringLiteral("01.03.2024"),
                QStringLiteral("02.03.2024"),
                QStringLiteral("ООО Ромашка"),
                QStringLiteral("7701234567\\770101001"),
                QStringLiteral("Москва, ул. Ленина, д.1"),
                QStringLiteral("11.03.2024 09:00"),
                QStringLiteral("https://127.0.0.1:8443/epz/order/notice/ea44/view/"
                               "common-info.html?regNumber=0373100000124000001"),
                QStringLiteral("Иванов Иван"),
                QStringLiteral("+7 (495) 123-45-67"),
                QStringLiteral("zakaz@romashka.example")};
    return r;
}

QJsonObject WriteAndRead(const QString &folder, const QList<Row> &rows) {
    const QString path = folder + QStringLiteral("/data1.xlsx");
    TWorkbook book;
    book.Open(path);
    for (const Row &row : rows)
        book.AddRow(row.Record, row.Phrase);
    book.Close();
    return ReadWorkbook(path);
}

QJsonObject Cell(const QJsonObject &sheet, int row, int column) {
    return WorkbookCell(sheet, row, column);
}

// Has a real spreadsheet (LibreOffice, headless) convert the workbook at path into outFolder with
// the given filter; empty when it did, else what went wrong. A profile of its own, so that no
// earlier start of the program on this machine matters.
QString ConvertInASpreadsheet(const QString &path, const QString &filter, const QString &outFolder,
                              const QString &profileFolder) {
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        return QStringLiteral("soffice not found (scripts/setup installs libreoffice-calc-nogui)");
    QProcess convert;
    convert.setProgram(office);
    convert.setArguments({QStringLiteral("-env:UserInstallation=file://") + profileFolder,
                          QStringLiteral("--headless"), QStringLiteral("--norestore"),
                          QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"),
                          outFolder, path});
    // Its own process group: the launcher starts the office program as a child of its own.
    convert.setChildProcessModifier([] { setsid(); });
    convert.start();
    if (!convert.waitForStarted(10000))
        return QStringLiteral("the spreadsheet did not start");
    if (!convert.waitForFinished(90000)) {
        ::kill(-pid_t(convert.processId()), SIGKILL);
        convert.waitForFinished(5000);
        return QStringLiteral("the spreadsheet did not convert the workbook within 90 s");
    }
    return QString();
}

} // namespace

class TestWorkbook : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void typedCells_data();
    void typedCells();
    void layout();
    void linksBeyondTheCapAreText();
    void pathBesideTheCsv();
    void discardLeavesNoFile();
    void outputAddsRowsOnItsThread();
    void failures();
    void numbersIgnoreTheThreadsLocale_data();
    void numbersIgnoreTheThreadsLocale();
    void opensInASpreadsheet();
    void deadlineZones_data();
    void deadlineZones();
    void deadlinesSortAsDatesInASpreadsheet();
    void shortWritesAreErrors_data();
    void shortWritesAreErrors();

  private:
    QTemporaryDir m_dir;
    QJsonObject m_typed; // the workbook of the typed cases, as read back
};

namespace {

// One row per case, each in its own row of one workbook: a notice with one value changed.
struct TypedCase {
    const char *Name;
    int Column; // as in the result file, from 1; 16 is the phrase
    QString Value;
    QString Type; // text, number, date; empty: no cell
    QVariant Shown;
    QString Link;
};

const QList<TypedCase> &TypedCases() {
    static const QList<TypedCase> cases{
        {"notice number keeps its leading zero and all 19 digits", 3,
         QStringLiteral("0373100000124000001"), QStringLiteral("text"),
         QVariant(QStringLiteral("0373100000124000001")), QString()},
        {"INN \\ KPP is text", 9, QStringLiteral("7701234567\\770101001"), QStringLiteral("text"),
         QVariant(QStringLiteral("7701234567\\770101001")), QString()},
        {"phone of digits only stays text", 14, QStringLiteral("84951234567"),
         QStringLiteral("text"), QVariant(QStringLiteral("84951234567")), QString()},
        {"price with decimal comma", 2, QStringLiteral("1234567,89"), QStringLiteral("number"),
         QVariant(1234567.89), QString()},
        {"price with blanks between groups", 2, QStringLiteral("1 500 000,00"),
         QStringLiteral("number"), QVariant(1500000.0), QString()},
        {"price with no-break spaces and a point", 2, QStringLiteral("2\u00A0000\u202F000.5"),
         QStringLiteral("number"), QVariant(2000000.5), QString()},
        {"whole price", 2, QStringLiteral("77"), QStringLiteral("number"), QVariant(77.0),
         QString()},
        {"price in words stays text", 2, QStringLiteral("1,5 млн руб."), QStringLiteral("text"),
         QVariant(QStringLiteral("1,5 млн руб.")), QString()},
        {"price too long for a number stays text, every digit kept", 2,
         QStringLiteral("1234567890123456,78"), QStringLiteral("text"),
         QVariant(QStringLiteral("1234567890123456,78")), QString()},
        {"empty price is an empty cell", 2, QString(), QString(), QVariant(), QString()},
        {"publication date", 6, QStringLiteral("01.03.2024"), QStringLiteral("date"),
         QVariant(QStringLiteral("2024-03-01")), QString()},
        {"deadline with time", 11, QStringLiteral("11.03.2024 09:05"), QStringLiteral("date"),
         QVariant(QStringLiteral("2024-03-11 09:05")), QString()},
        {"date followed by markup stays text", 6, QStringLiteral("01.03.2024\n<b>09:00</b>"),
         QStringLiteral("text"), QVariant(QStringLiteral("01.03.2024\n<b>09:00</b>")), QString()},
        {"header text in a date column stays text", 6,
         QStringLiteral("Дата размещения текущей редакции извещения"), QStringLiteral("text"),
         QVariant(QStringLiteral("Дата размещения текущей редакции извещения")), QString()},
        {"day that does not exist stays text", 7, QStringLiteral("31.02.2024"),
         QStringLiteral("text"), QVariant(QStringLiteral("31.02.2024")), QString()},
        {"single-digit day stays text", 7, QStringLiteral("1.03.2024"), QStringLiteral("text"),
         QVariant(QStringLiteral("1.03.2024")), QString()},
        {"hour 24 stays text", 11, QStringLiteral("11.03.2024 24:00"), QStringLiteral("text"),
         QVariant(QStringLiteral("11.03.2024 24:00")), QString()},
        {"date in a title is just text", 4, QStringLiteral("01.03.2024"), QStringLiteral("text"),
         QVariant(QStringLiteral("01.03.2024")), QString()},
        {"formula-like title is text, never a formula", 4,
         QStringLiteral("=HYPERLINK(\"http://evil.example\";\"x\")"), QStringLiteral("text"),
         QVariant(QStringLiteral("=HYPERLINK(\"http://evil.example\";\"x\")")), QString()},
        {"doubled quotes are written as given", 8, QStringLiteral("ООО \"\"Ромашка\"\""),
         QStringLiteral("text"), QVariant(QStringLiteral("ООО \"\"Ромашка\"\"")), QString()},
        {"control characters become blanks, line breaks stay", 4,
         QStringLiteral("a\u0001b\u001Bc\nd"), QStringLiteral("text"),
         QVariant(QStringLiteral("a b c\nd")), QString()},
        {"notice link is a hyperlink", 12,
         QStringLiteral("https://127.0.0.1:8443/epz/view.html?regNumber=1&x=2"),
         QStringLiteral("text"),
         QVariant(QStringLiteral("https://127.0.0.1:8443/epz/view.html?regNumber=1&x=2")),
         QStringLiteral("https://127.0.0.1:8443/epz/view.html?regNumber=1&x=2")},
        {"link that is no web address stays text", 12, QStringLiteral("file:///etc/passwd"),
         QStringLiteral("text"), QVariant(QStringLiteral("file:///etc/passwd")), QString()},
        // XML cannot hold these: one of them made the whole sheet unreadable.
        {"U+FFFF and U+FFFE become blanks", 4, QStringLiteral("a\uFFFFb\uFFFEc"),
         QStringLiteral("text"), QVariant(QStringLiteral("a b c")), QString()},
        {"unpaired surrogates become blanks, a pair stays", 8,
         QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00) +
             QStringLiteral("c \U0001F600"),
         QStringLiteral("text"), QVariant(QStringLiteral("a b c \U0001F600")), QString()},
        {"U+FFFF in a link", 12, QStringLiteral("https://127.0.0.1:8443/view.html?x=1\uFFFF"),
         QStringLiteral("text"), QVariant(QStringLiteral("https://127.0.0.1:8443/view.html?x=1 ")),
         QStringLiteral("https://127.0.0.1:8443/view.html?x=1%20")},
        {"U+FFFF in a digits-only column", 3, QStringLiteral("0373\uFFFF1"), QStringLiteral("text"),
         QVariant(QStringLiteral("0373 1")), QString()},
        {"control characters in the phrase become blanks", 16, QStringLiteral("бумага\u0007\uFFFF"),
         QStringLiteral("text"), QVariant(QStringLiteral("бумага  ")), QString()},
    };
    return cases;
}

} // namespace

void TestWorkbook::initTestCase() {
    QList<Row> rows;
    for (const TypedCase &c : TypedCases()) {
        Row row{SampleRecord(), QStringLiteral("бумага")};
        (c.Column > NoticeColumnCount ? row.Phrase : row.Record.Values[c.Column - 1]) = c.Value;
        rows.append(row);
    }
    QVERIFY(m_dir.isValid());
    m_typed = WriteAndRead(m_dir.path(), rows);
}

void TestWorkbook::typedCells_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < TypedCases().size(); ++i)
        QTest::newRow(TypedCases()[i].Name) << i;
}

void TestWorkbook::typedCells() {
    QFETCH(int, index);
    const TypedCase &c = TypedCases()[index];
    const QJsonObject cell = Cell(m_typed, index + 1, c.Column - 1);
    QCOMPARE(cell[u"type"].toString(), c.Type);
    if (c.Type == u"number") {
        QCOMPARE(cell[u"value"].toDouble(), c.Shown.toDouble());
        QCOMPARE(cell[u"format"].toString(), QStringLiteral("#,##0.00"));
    } else {
        QCOMPARE(cell[u"value"].toString(), c.Shown.toString());
    }
    QCOMPARE(cell[u"link"].toString(), c.Link);
    if (c.Column == 3 || c.Column == 9 || c.Column == 14)
        QCOMPARE(cell[u"format"].toString(), QStringLiteral("@"));
}

void TestWorkbook::layout() {
    QTemporaryDir dir;
    NoticeRecord longTitle = SampleRecord(QStringLiteral("0373100000124000002"));
    longTitle[NoticeColumn::Title] = QString(40000, u'я');
    const QJsonObject sheet = WriteAndRead(
        dir.path(), {{SampleRecord(), QStringLiteral("бумага")},
                     {longTitle, QStringLiteral("мел")},
                     {SampleRecord(QStringLiteral("32413000001")), QStringLiteral("уголь -кокс")}});

    QCOMPARE(sheet[u"sheets"].toArray(), QJsonArray{QStringLiteral("Заявки")});
    const QJsonArray rows = sheet[u"rows"].toArray();
    QCOMPARE(rows.size(), 4);
    const auto &headers = WorkbookHeaders();
    QCOMPARE(headers[NoticeColumnCount], QStringLiteral("Фраза"));
    QCOMPARE(headers.back(), QStringLiteral("Часовой пояс"));
    QCOMPARE(rows[0].toArray().size(), WorkbookColumnCount);
    for (int c = 0; c < WorkbookColumnCount; ++c) {
        QCOMPARE(Cell(sheet, 0, c)[u"value"].toString(), headers[c]);
        QVERIFY(Cell(sheet, 0, c)[u"bold"].toBool());
    }
    QCOMPARE(sheet[u"frozenRows"].toInt(), 1);
    QCOMPARE(sheet[u"autofilter"].toString(), QStringLiteral("A1:Q4"));

    // Rows in the order they were added, each with the phrase that found it.
    const QStringList numbers{QStringLiteral("0373100000124000001"),
                              QStringLiteral("0373100000124000002"), QStringLiteral("32413000001")};
    const QStringList phrases{QStringLiteral("бумага"), QStringLiteral("мел"),
                              QStringLiteral("уголь -кокс")};
    for (int r = 1; r <= 3; ++r) {
        QCOMPARE(Cell(sheet, r, 2)[u"value"].toString(), numbers[r - 1]);
        QCOMPARE(Cell(sheet, r, NoticeColumnCount)[u"value"].toString(), phrases[r - 1]);
        QVERIFY(!Cell(sheet, r, 3)[u"bold"].toBool());
    }
    // A cell holds at most 32,767 characters: the rest is cut, the workbook stays readable.
    QCOMPARE(Cell(sheet, 2, 3)[u"value"].toString(), QString(32767, u'я'));

    // Widths fit: the long title is capped, the law column is narrow, the deadline column is as
    // wide as its longest word rather than its whole header.
    const QJsonArray widths = sheet[u"widths"].toArray();
    QCOMPARE(widths.size(), WorkbookColumnCount);
    double widest = 0;
    for (const QJsonValue &w : widths) {
        QVERIFY2(w.toDouble() >= 8 && w.toDouble() < 63, qPrintable(QString::number(w.toDouble())));
        widest = std::max(widest, w.toDouble());
    }
    QCOMPARE(widths[3].toDouble(), widest);
    QVERIFY(widths[0].toDouble() < 12);
    QVERIFY(widths[10].toDouble() < 30);
    QVERIFY(widths[11].toDouble() > 50);
}

void TestWorkbook::linksBeyondTheCapAreText() {
    QTemporaryDir dir;
    QList<Row> rows;
    for (int i = 1; i <= TWorkbook::MaxHyperlinks + 1; ++i) {
        NoticeRecord r = SampleRecord();
        r[NoticeColumn::Url] =
            QStringLiteral("https://127.0.0.1:8443/view.html?regNumber=%1").arg(i);
        rows.append({r, QString()});
    }
    const QJsonObject sheet = WriteAndRead(dir.path(), rows);
    const int last = TWorkbook::MaxHyperlinks + 1;
    QCOMPARE(Cell(sheet, last - 1, 11)[u"link"].toString(),
             rows[last - 2].Record[NoticeColumn::Url]);
    const QJsonObject beyond = Cell(sheet, last, 11);
    QCOMPARE(beyond[u"type"].toString(), QStringLiteral("text"));
    QCOMPARE(beyond[u"value"].toString(), rows[last - 1].Record[NoticeColumn::Url]);
    QVERIFY(beyond[u"link"].isNull());
}

void TestWorkbook::pathBesideTheCsv() {
    QCOMPARE(WorkbookPathFor(QStringLiteral("/opt/foltrin/05.03.2024.csv")),
             QStringLiteral("/opt/foltrin/05.03.2024.xlsx"));
    QCOMPARE(WorkbookPathFor(QStringLiteral("/opt/foltrin/data-12.CSV")),
             QStringLiteral("/opt/foltrin/data-12.xlsx"));
}

// A workbook given up after a failed row leaves no file that looks like a result.
void TestWorkbook::discardLeavesNoFile() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/data1.xlsx");
    TWorkbook book;
    book.Open(path);
    book.AddRow(SampleRecord(), QStringLiteral("бумага"));
    book.Discard();
    QVERIFY(!book.IsOpen());
    QVERIFY(!QFileInfo::exists(path));
    book.Close(); // nothing left to write
    QVERIFY(!QFileInfo::exists(path));
}

// The run's output hands its rows to a thread of its own, many more than it lets wait: every
// row is in the workbook once it is closed, in the order written.
void TestWorkbook::outputAddsRowsOnItsThread() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/data1.xlsx");
    TWorkbookOutput output;
    QCOMPARE(output.Open(path).What, OutputResult::Ok);
    QVERIFY(output.IsOpen());
    const QString url = QStringLiteral("https://127.0.0.1:8443/view.html");
    const QString phrase = QStringLiteral("бумага");
    const int rows = 300;
    for (int i = 0; i < rows; ++i) {
        const NoticeRecord record =
            SampleRecord(QStringLiteral("0373100000124%1").arg(i, 6, 10, QChar(u'0')));
        QCOMPARE(output.Write({record, url, phrase, true}).What, OutputResult::Ok);
    }
    QCOMPARE(output.Close().What, OutputResult::Ok);
    QVERIFY(!output.IsOpen());
    QCOMPARE(output.Close().What, OutputResult::Ok); // nothing left
    const QJsonObject sheet = ReadWorkbook(path);
    QCOMPARE(sheet[u"rows"].toArray().size(), rows + 1);
    for (int i = 0; i < rows; ++i)
        QCOMPARE(Cell(sheet, i + 1, 2)[u"value"].toString(),
                 QStringLiteral("0373100000124%1").arg(i, 6, 10, QChar(u'0')));
}

void TestWorkbook::failures() {
    QTemporaryDir dir;
    TWorkbook book;
    book.Close(); // nothing open: nothing to do
    QVERIFY_THROWS_EXCEPTION(RunError, book.AddRow(SampleRecord(), QString()));

    // A folder that is not there fails at the start, naming the file.
    const QString missing = dir.path() + QStringLiteral("/missing/data1.xlsx");
    try {
        book.Open(missing);
        QFAIL("opened a workbook in a missing folder");
    } catch (const RunError &e) {
        QVERIFY2(e.Message().contains(missing), qPrintable(e.Message()));
    }
    QVERIFY(!book.IsOpen());

    // The folder vanishes during the run: Close reports it and the workbook counts as closed.
    const QString sub = dir.path() + QStringLiteral("/run");
    QVERIFY(QDir().mkpath(sub));
    book.Open(sub + QStringLiteral("/data2.xlsx"));
    book.AddRow(SampleRecord(), QStringLiteral("бумага"));
    QVERIFY(QDir(sub).removeRecursively());
    try {
        book.Close();
        QFAIL("closed a workbook into a folder that is gone");
    } catch (const RunError &e) {
        QVERIFY2(e.Message().contains(sub + QStringLiteral("/data2.xlsx")),
                 qPrintable(e.Message()));
    }
    QVERIFY(!book.IsOpen());
    book.Close();
}

void TestWorkbook::numbersIgnoreTheThreadsLocale_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("ru_RU") << QByteArray("ru_RU.UTF-8");
    QTest::newRow("de_DE") << QByteArray("de_DE.UTF-8");
}

// Prices, deadlines, widths and margins are numbers in the file, which the library prints with
// the C library: under a Russian locale they came out with a decimal comma.
void TestWorkbook::numbersIgnoreTheThreadsLocale() {
    QFETCH(QByteArray, locale);
    FOLTRIN_REQUIRE_LOCALE(locale.constData());
    const locale_t desktop = newlocale(LC_ALL_MASK, locale.constData(), locale_t(nullptr));
    const locale_t before = uselocale(desktop);
    const auto restore = qScopeGuard([&] {
        uselocale(before);
        freelocale(desktop);
    });
    char probe[8];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    QCOMPARE(probe, "0,5"); // the thread really prints numbers as that desktop does

    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/data1.xlsx");
    TWorkbook book;
    book.Open(path);
    QCOMPARE(uselocale(locale_t(nullptr)), desktop);
    const QList<QPair<QString, QString>> values{
        {QStringLiteral("89 500,50"), QStringLiteral("11.03.2024 09:00")},
        {QStringLiteral("1234567,89"), QStringLiteral("12.03.2024 17:45")},
        {QStringLiteral("0,5"), QStringLiteral("31.12.2024 23:59")}};
    for (const auto &[price, deadline] : values) {
        NoticeRecord record = SampleRecord();
        record[NoticeColumn::Price] = price;
        record[NoticeColumn::Deadline] = deadline;
        book.AddRow(record, QStringLiteral("бумага"));
        QCOMPARE(uselocale(locale_t(nullptr)), desktop); // the thread's locale comes back
    }
    book.Close();
    QCOMPARE(uselocale(locale_t(nullptr)), desktop);

    const QJsonObject sheet = ReadWorkbook(path);
    const QList<double> prices{89500.5, 1234567.89, 0.5};
    const QStringList deadlines{QStringLiteral("2024-03-11 09:00"),
                                QStringLiteral("2024-03-12 17:45"),
                                QStringLiteral("2024-12-31 23:59")};
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(Cell(sheet, r + 1, 1)[u"value"].toDouble(), prices[r]);
        QCOMPARE(Cell(sheet, r + 1, 10)[u"type"].toString(), QStringLiteral("date"));
        QCOMPARE(Cell(sheet, r + 1, 10)[u"value"].toString(), deadlines[r]);
    }
    QCOMPARE(sheet[u"widths"].toArray().size(), WorkbookColumnCount);
    const QJsonObject margins = sheet[u"margins"].toObject();
    QCOMPARE(margins[u"left"].toDouble(), 0.7);
    QCOMPARE(margins[u"header"].toDouble(), 0.3);
}

// A real spreadsheet, not only our reader: a character XML cannot hold in a middle row made
// it drop that row and every later one without a word.
void TestWorkbook::opensInASpreadsheet() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/data1.xlsx");
    QStringList numbers;
    {
        TWorkbook book;
        book.Open(path);
        for (int i = 1; i <= 5; ++i) {
            numbers << QStringLiteral("037310000012400000%1").arg(i);
            NoticeRecord record = SampleRecord(numbers.last());
            if (i == 3) {
                record[NoticeColumn::Title] = QStringLiteral("Бумага\uFFFFА4");
                record[NoticeColumn::Customer] = QStringLiteral("ООО\uFFFEРомашка") + QChar(0xDC00);
            }
            book.AddRow(record, QStringLiteral("бумага"));
        }
        book.Close();
    }

    const QString failed = ConvertInASpreadsheet(
        path, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"),
        dir.path() + QStringLiteral("/out"), dir.path() + QStringLiteral("/profile"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QFile csv(dir.path() + QStringLiteral("/out/data1.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(csv.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1 + numbers.size());
    for (int i = 0; i < numbers.size(); ++i)
        QVERIFY2(lines[i + 1].contains(numbers[i]), qPrintable(lines[i + 1]));
    QVERIFY2(lines[3].contains(QStringLiteral("Бумага А4")) &&
                 lines[3].contains(QStringLiteral("ООО Ромашка ")),
             qPrintable(lines[3]));
}

void TestWorkbook::deadlineZones_data() {
    QTest::addColumn<QString>("deadline"); // as the page and the CSV show it
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("zone"); // empty: no cell
    QTest::newRow("Moscow time") << QStringLiteral("09.10.2026 10:00 (МСК)")
                                 << QStringLiteral("date") << QStringLiteral("2026-10-09 10:00")
                                 << QStringLiteral("МСК");
    QTest::newRow("two hours east")
        << QStringLiteral("14.07.2026 12:00 (МСК+2)") << QStringLiteral("date")
        << QStringLiteral("2026-07-14 12:00") << QStringLiteral("МСК+2");
    QTest::newRow("one hour west")
        << QStringLiteral("15.07.2026 14:00 (МСК-1)") << QStringLiteral("date")
        << QStringLiteral("2026-07-15 14:00") << QStringLiteral("МСК-1");
    QTest::newRow("no zone, as the old pages")
        << QStringLiteral("11.03.2024 09:05") << QStringLiteral("date")
        << QStringLiteral("2024-03-11 09:05") << QString();
    QTest::newRow("something else in brackets stays text")
        << QStringLiteral("11.03.2024 09:05 (уточняется)") << QStringLiteral("text")
        << QStringLiteral("11.03.2024 09:05 (уточняется)") << QString();
}

// The deadline is a date-time a spreadsheet sorts; the zone the page gives goes beside it, last.
void TestWorkbook::deadlineZones() {
    QFETCH(QString, deadline);
    QFETCH(QString, type);
    QFETCH(QString, shown);
    QFETCH(QString, zone);
    QTemporaryDir dir;
    NoticeRecord record = SampleRecord(QStringLiteral("0373100000124000001"));
    record[NoticeColumn::Deadline] = deadline;
    const QJsonObject sheet = WriteAndRead(dir.path(), {{record, QStringLiteral("бумага")}});
    QCOMPARE(Cell(sheet, 1, 10)[u"type"].toString(), type);
    QCOMPARE(Cell(sheet, 1, 10)[u"value"].toString(), shown);
    QCOMPARE(Cell(sheet, 1, WorkbookColumnCount - 1)[u"value"].toString(), zone);
}

// Sorted by a real spreadsheet: the deadlines are dates there, not text that sorts by its day.
void TestWorkbook::deadlinesSortAsDatesInASpreadsheet() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/data1.xlsx");
    const QStringList deadlines{QStringLiteral("09.10.2026 10:00 (МСК)"),
                                QStringLiteral("14.07.2026 12:00 (МСК+2)"),
                                QStringLiteral("01.12.2025 09:00 (МСК+7)")};
    {
        TWorkbook book;
        book.Open(path);
        for (const QString &deadline : deadlines) {
            NoticeRecord record = SampleRecord(QStringLiteral("0373100000124000001"));
            record[NoticeColumn::Deadline] = deadline;
            book.AddRow(record, QStringLiteral("бумага"));
        }
        book.Close();
    }
    // The spreadsheet's own flat file says which cells it took for dates, and their values.
    const QString failed =
        ConvertInASpreadsheet(path, QStringLiteral("fods"), dir.path() + QStringLiteral("/out"),
                              dir.path() + QStringLiteral("/profile"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QFile fods(dir.path() + QStringLiteral("/out/data1.fods"));
    QVERIFY(fods.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&fods);
    QStringList dates; // the deadline column's cells, row by row after the header
    int row = -1, column = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"table-row") {
            ++row;
            column = 0;
        } else if (xml.name() == u"table-cell" || xml.name() == u"covered-table-cell") {
            const auto a = xml.attributes();
            const int repeated =
                qMax(1, a.value(QStringLiteral("table:number-columns-repeated")).toInt());
            // Empty rows the spreadsheet adds after the data have no value there.
            if (row >= 1 && column <= 10 && column + repeated > 10 &&
                a.hasAttribute(QStringLiteral("office:value-type")))
                dates << a.value(QStringLiteral("office:value-type")).toString() + u' ' +
                             a.value(QStringLiteral("office:date-value")).toString();
            column += repeated;
        }
    }
    QCOMPARE(dates, (QStringList{QStringLiteral("date 2026-10-09T10:00:00"),
                                 QStringLiteral("date 2026-07-14T12:00:00"),
                                 QStringLiteral("date 2025-12-01T09:00:00")}));
    // As dates they sort by time, not by the day of the month their text starts with.
    QStringList sorted = dates;
    sorted.sort();
    QCOMPARE(sorted.first(), QStringLiteral("date 2025-12-01T09:00:00"));
}

void TestWorkbook::shortWritesAreErrors_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("limit");
    // The sheet is written to a temporary file first, whose writes the library does not check:
    // it zipped what was there and reported success.
    QTest::newRow("the sheet cut short in its temporary file") << 400 << 64 * 1024;
    QTest::newRow("the .xlsx itself cut short") << 1 << 3000;
}

// A full disk or temporary folder, played by a file size limit on this process: the workbook
// must not be left behind as if it were whole.
void TestWorkbook::shortWritesAreErrors() {
    QFETCH(int, rows);
    QFETCH(int, limit);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/data1.xlsx");
    TWorkbook book;
    book.Open(path);
    for (int i = 0; i < rows; ++i)
        book.AddRow(SampleRecord(), QStringLiteral("бумага"));

    // Past the limit a write fails with EFBIG instead of killing the process.
    const auto signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit small{rlim_t(limit), before.rlim_max};
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    try {
        book.Close();
    } catch (const RunError &e) {
        error = e.Message();
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signalBefore);

    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY(!book.IsOpen());
    QVERIFY2(!QFileInfo::exists(path), "a workbook that is not whole was left behind");
}

QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"
