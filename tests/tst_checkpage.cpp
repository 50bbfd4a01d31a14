// foltrin-cli --check-page: one saved page read as the run reads it, column by column, with the
// marker that was not found for every empty column.
#include "cli/checkpage.h"
#include "scraper/common/textutil.h"
#include "scraper/net/fetcher.h"
#include "scraper/notices/noticerecord.h"

#include <QFile>
#include <QRegularExpression>

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace foltrin;
using namespace Qt::StringLiterals;

namespace {
const QString Ea20Page =
    QStringLiteral(FIXTURES_DIR "/real-2026/igorvolk-eis-card-44-ea20-2026.html");
// The kind of page is taken from the address, not from the markup: pageOfNoKind gives the same
// file an ep44 address and gets a different kind. The address also comes back unchanged in the
// output, as the link column and in the verdict on a page that was not recognised.
const QString Ea20Url =
    u"https://zakupki.gov.ru/epz/order/notice/ea20/view/common-info.html?regNumber=0122200003126000002"_s;

// What one call of Run left behind: the exit code and everything written to the two streams, kept
// apart so that a test can demand that one of them is empty.
struct Outcome {
    int Code;
    QString Out, Err;
};

// The page check's options parsed as foltrin-cli parses them, without the program's --home;
// --layout over the run's layout, as the program takes it.
Outcome Run(const QStringList &args, const QString &defaultLayout = QString()) {
    QCommandLineParser parser;
    // Each of the three options takes a value. --home is left unregistered on purpose: the "other
    // option" row of exitCodes needs the parser to see it as unknown.
    for (const QString &name : {u"check-page"_s, u"url"_s, u"layout"_s})
        parser.addOption(QCommandLineOption(name, QString(), u"VALUE"_s));
    // parse() only records an unknown option or a missing value, where process() would end the
    // test program. The result is not looked at here, because ReadPageToCheck gets the same parser
    // and the exitCodes rows expect it to report such faults. The first element stands for the
    // program name, which the parser skips.
    parser.parse(QStringList{u"foltrin-cli"_s} + args);
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const std::optional<TPageToCheck> page = ReadPageToCheck(parser, errStream);
    // An explicit --layout wins over the default. With neither, an empty name goes on to
    // CheckPage, which the "2026 by default" row expects to read as 2026.
    const QString layout = parser.isSet(u"layout"_s) ? parser.value(u"layout"_s) : defaultLayout;
    // No page means that the arguments were at fault, hence 2, and CheckPage is not called.
    // Otherwise its own code is passed on.
    const int code = page ? CheckPage(*page, layout, outStream, errStream) : 2;
    return {code, out, err};
}
} // namespace

// Checks the page check in-process through Run. Qt Test calls each _data slot first and then its
// test slot once per row, so a row holds the input and the expected result and the test slot holds
// the comparison.
class TestCheckPage : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void filterTitleByLayout_data();
    void filterTitleByLayout();
    void columnsAndMissingMarkers();
    void pageOfNoKind();
    void verdict_data();
    void verdict();
    void exitCodes_data();
    void exitCodes();

  private:
    // A member rather than a local of exitCodes_data: the rows keep only paths, and a local folder
    // would be deleted before exitCodes opened them.
    QTemporaryDir m_dir; // the FIFO and the page over the cap
};

// The two layouts find different titles in the same saved page, the customer's name under classic
// and the subject of the purchase under 2026, so the title shows which layout was really used.
void TestCheckPage::filterTitleByLayout_data() {
    QTest::addColumn<QStringList>("layoutArgs");
    QTest::addColumn<QString>("defaultLayout");
    QTest::addColumn<QString>("title");
    const QString customer = u"КОНТРОЛЬНО-СЧЕТНАЯ ПАЛАТА ХАБАРОВСКОГО КРАЯ"_s;
    const QString notice = u"Поставка системных блоков и мониторов, подключаемых к компьютеру"_s;
    QTest::newRow("2026 by default") << QStringList() << QString() << notice;
    QTest::newRow("--layout classic")
        << QStringList{u"--layout"_s, u"classic"_s} << QString() << customer;
    QTest::newRow("--layout 2026") << QStringList{u"--layout"_s, u"2026"_s} << QString() << notice;
    QTest::newRow("the run's layout") << QStringList() << u"2026"_s << notice;
    QTest::newRow("--layout over the run's")
        << QStringList{u"--layout"_s, u"classic"_s} << u"2026"_s << customer;
}

void TestCheckPage::filterTitleByLayout() {
    QFETCH(QStringList, layoutArgs);
    QFETCH(QString, defaultLayout);
    QFETCH(QString, title);
    const Outcome o = Run(
        QStringList{u"--check-page"_s, Ea20Page, u"--url"_s, Ea20Url} + layoutArgs, defaultLayout);
    QCOMPARE(o.Code, 0);
    QVERIFY2(o.Err.isEmpty(), qPrintable(o.Err));
    const QStringList lines = o.Out.split(u'\n');
    // Guards the indexed reads below, which would otherwise run past the end of a short output.
    QVERIFY2(lines.size() > 3, qPrintable(o.Out));
    QCOMPARE(lines[1], u"Вид страницы: ea20"_s);
    QCOMPARE(Trim(lines[2]), u"Название для фильтра: "_s + title);
}

void TestCheckPage::columnsAndMissingMarkers() {
    const Outcome o =
        Run({u"--check-page"_s, Ea20Page, u"--url"_s, Ea20Url, u"--layout"_s, u"2026"_s});
    QCOMPARE(o.Code, 0);
    const QStringList lines = o.Out.split(u'\n');
    QVERIFY(lines.contains(u"Стоимость процедуры: 429654,18"_s));
    QVERIFY(lines.contains(u"Почта: ksp27-buh@yandex.ru"_s));
    QVERIFY(lines.contains(u"Ссылка на страницу процедуры: "_s + Ea20Url));
    // All fifteen headers, in order.
    qsizetype at = 0;
    for (const QString &header : NoticeColumnHeaders()) {
        // indexOf with a regular expression must match the whole line, so ".*" has to cover the
        // value. The header is escaped because one holds parentheses. Starting from the previous
        // match makes a column that comes too early count as missing (-1).
        at = lines.indexOf(QRegularExpression(QRegularExpression::escape(header) + u": .*"_s), at);
        QVERIFY2(at > 0, qPrintable(header));
    }

    // A page that lacks some markers: each empty column names the marker that was not found.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"page.html"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<span>Объект закупки</span><span>Ведро</span><div>Контактная информация</h2>"
            "<span>Место нахождения</span><span>Тула</span><hr>"_ba);
    // Run opens the page by its path, so the buffered bytes have to reach the file first.
    f.close();
    const Outcome partial =
        Run({u"--check-page"_s, path, u"--url"_s, Ea20Url, u"--layout"_s, u"classic"_s});
    QCOMPARE(partial.Code, 1); // no number: the page is not read as a notice
    const QStringList p = partial.Out.split(u'\n');
    // Gives the line that follows an exactly equal one. If that line is absent or is the last, the
    // placeholder makes the comparison fail with readable text instead of reading out of range.
    const auto after = [&p](const QString &line) {
        const qsizetype i = p.indexOf(line);
        return i >= 0 && i + 1 < p.size() ? p[i + 1] : u"(no line)"_s;
    };
    QCOMPARE(after(u"Стоимость процедуры: "_s),
             u"  не найден маркер \"Начальная (максимальная) цена контракта</h2>\""_s);
    QCOMPARE(after(u"Наименование заказчика: "_s),
             u"  не найден маркер \">Организация, осуществляющая размещение<\""_s);
    // A column with a value has no marker line: after "Тула" the next column's header follows at
    // once.
    QCOMPARE(after(u"Адрес места нахождения: Тула"_s), u"Дата и время окончания подачи заявок "
                                                       "(по местному времени заказчика): "_s);
    // The filter title's markers are found, but not where the classic layout expects them.
    QCOMPARE(after(u"Название для фильтра: "_s), u"  не найден второй маркер \"content\\\">\" "
                                                 "после \"Объект закупки</\""_s);
}

void TestCheckPage::pageOfNoKind() {
    const Outcome o = Run({u"--check-page"_s, Ea20Page, u"--url"_s,
                           u"https://zakupki.gov.ru/epz/order/notice/ep44/view/x.html"_s,
                           u"--layout"_s, u"classic"_s});
    QCOMPARE(o.Code, 1);
    QVERIFY2(o.Out.contains(u"Вид страницы: нет"_s), qPrintable(o.Out));
    QVERIFY(o.Out.contains(u"Нет обработчика для данного типа страниц!"_s));
    // The classic layout refuses the unknown kind. Matching the end of the output also fixes the
    // verdict as the last line, with one line break after it.
    QVERIFY(o.Out.endsWith(u"\nСтраница заявки не распознана (разметка classic): "
                           "https://zakupki.gov.ru/epz/order/notice/ep44/view/x.html\n"_s));

    // Today's layout reads a card of a kind it does not name, and says so.
    const Outcome card = Run({u"--check-page"_s, Ea20Page, u"--url"_s,
                              u"https://zakupki.gov.ru/epz/order/notice/ep44/view/x.html"_s,
                              u"--layout"_s, u"2026"_s});
    QCOMPARE(card.Code, 0);
    QVERIFY2(card.Out.contains(
                 u"\nВид страницы: ep44 (не описан в разметке, читаем как карточку ea20)\n"_s),
             qPrintable(card.Out));
    QVERIFY(card.Out.endsWith(u"\nСтраница заявки распознана (разметка 2026)\n"_s));
}

void TestCheckPage::verdict_data() {
    QTest::addColumn<QByteArray>("page"); // empty: the real ea20 page
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("recognised");
    // The classic card's markers of the notice number and the title.
    const QByteArray number = R"(<span class="cardMainInfo__status">№ 0373100000124000001</span>)";
    const QByteArray title = "<span>Объект закупки</span><span>Бумага</span>";
    QTest::newRow("real page, 2026 layout") << QByteArray() << u"2026"_s << true;
    QTest::newRow("real page of 2026, classic layout") << QByteArray() << u"classic"_s << true;
    QTest::newRow("number and title") << number + title << u"classic"_s << true;
    QTest::newRow("title without the number") << title << u"classic"_s << false;
    QTest::newRow("number without the title") << number << u"classic"_s << false;
    // The title's markers are there, but a space and a line break between them do not count as a
    // title, so the verdict is the same as for no title.
    QTest::newRow("blank title") << number + "<span>Объект закупки</span><span> \n</span>"
                                 << u"classic"_s << false;
}

void TestCheckPage::verdict() {
    // The last line says whether a run counts the page as read, and the exit code agrees.
    QFETCH(QByteArray, page);
    QFETCH(QString, layout);
    QFETCH(bool, recognised);
    QTemporaryDir dir;
    QString path = Ea20Page;
    if (!page.isEmpty()) {
        path = dir.filePath(u"page.html"_s);
        QFile f(path);
        // The file is closed at the end of this block, before Run reads it.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(page) == page.size());
    }
    const Outcome o = Run({u"--check-page"_s, path, u"--url"_s, Ea20Url, u"--layout"_s, layout});
    QVERIFY2(o.Err.isEmpty(), qPrintable(o.Err));
    // The verdict comes last, after the fifteen columns.
    const QStringList lines = o.Out.split(u'\n');
    QVERIFY2(lines.size() > 18 && lines.last().isEmpty(), qPrintable(o.Out));
    // The output ends with a line break, so the last piece of the split is empty and the verdict
    // stands one before it.
    QCOMPARE(lines[lines.size() - 2],
             recognised
                 ? u"Страница заявки распознана (разметка "_s + layout + u')'
                 : u"Страница заявки не распознана (разметка "_s + layout + u"): "_s + Ea20Url);
    QCOMPARE(o.Code, recognised ? 0 : 1);
}

// Code 2 marks a fault in the arguments, code 1 a page file that cannot be used. The err column is
// only a fragment that the error text must contain.
void TestCheckPage::exitCodes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    QTest::newRow("no --url") << QStringList{u"--check-page"_s, Ea20Page} << 2 << u"--url"_s;
    QTest::newRow("no file") << QStringList{u"--check-page"_s} << 2 << u"needs a value"_s;
    QTest::newRow("URL without its host")
        << QStringList{u"--check-page"_s, Ea20Page, u"--url"_s,
                       u"/epz/order/notice/ea20/view/common-info.html"_s}
        << 2 << u"full address"_s;
    QTest::newRow("other option") << QStringList{u"--check-page"_s, Ea20Page,    u"--url"_s,
                                                 Ea20Url,           u"--home"_s, u"/tmp"_s}
                                  << 2 << u"--home"_s;
    QTest::newRow("unknown layout")
        << QStringList{u"--check-page"_s, Ea20Page, u"--url"_s, Ea20Url, u"--layout"_s, u"2025"_s}
        << 2 << u"classic, 2026"_s;
    QTest::newRow("page cannot be read")
        << QStringList{u"--check-page"_s, u"/nonexistent/page.html"_s, u"--url"_s, Ea20Url} << 1
        << u"/nonexistent/page.html"_s;
    QTest::newRow("page is a folder")
        << QStringList{u"--check-page"_s, u"/tmp"_s, u"--url"_s, Ea20Url} << 1 << u"/tmp"_s;
    // Read to its end, a device never ends and a FIFO waits for a writer.
    QTest::newRow("endless device")
        << QStringList{u"--check-page"_s, u"/dev/zero"_s, u"--url"_s, Ea20Url} << 1
        << u"/dev/zero: это не файл страницы"_s;
    const QString fifo = m_dir.filePath(u"page.html"_s);
    // mkfifo fails when the path already exists, so an existing FIFO is accepted as it is.
    QVERIFY(QFile::exists(fifo) || ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QTest::newRow("FIFO") << QStringList{u"--check-page"_s, fifo, u"--url"_s, Ea20Url} << 1
                          << u"page.html: это не файл страницы"_s;
    // A hole, not 32 MB on the disk.
    QFile large(m_dir.filePath(u"large.html"_s));
    // The smallest size that breaks the limit, so a comparison that is off by one would show here.
    QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(TPageFetcher::MaxPageBytes + 1));
    QTest::newRow("one byte over the page cap")
        << QStringList{u"--check-page"_s, large.fileName(), u"--url"_s, Ea20Url} << 1
        << u"large.html: файл больше 32 МБ"_s;
}

void TestCheckPage::exitCodes() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, err);
    ::alarm(20); // a check that hangs on its file ends the test instead
    // The alarm is cancelled before the first check, because a failing QCOMPARE leaves the
    // function at once and a pending alarm would then kill the program during a later row.
    const Outcome o = Run(args);
    ::alarm(0);
    QCOMPARE(o.Code, code);
    // Holds for every row, those with code 1 included: a check that fails this way prints no part
    // of a report.
    QVERIFY(o.Out.isEmpty());
    QVERIFY2(o.Err.contains(err), qPrintable(o.Err));
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestCheckPage)
#include "tst_checkpage.moc"
