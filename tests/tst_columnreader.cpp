// Each page layout's fixture gives exactly the row the classic layout's column table dictates:
// plain text in the record, and byte for byte, quotes doubled, in a written result file.
#include "scraper/common/codepage.h"
#include "scraper/notices/layout.h"
#include "scraper/notices/noticereader.h"
#include "scraper/notices/pricelist.h"
#include "scraper/output/resultfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

namespace {
// Url puts this in front of every path, RowsOf hands it to the reader and FixturePrices builds its
// key from it, so page URLs and the price entry keep the same prefix when it changes.
const QString Origin = u"https://127.0.0.1:8443"_s;
// Column 9 as most fixtures give it: INN and KPP with one backslash between them. The separator
// stays when a part is absent, so an INN alone ends in a backslash and two absent parts leave just
// the backslash.
const QString Code36Split = u"7701234567\\770101001"_s;

QString Fixture(const QString &name) {
    // The "empty" rows pass no name and get an empty page. Without this return, QFile would be
    // given the bare fixture directory and the run would end in qFatal.
    if (name.isEmpty())
        return {};
    QFile f(QStringLiteral(FIXTURES_DIR "/") + name);
    // QVERIFY returns without a value, so it can't be used in a function that returns a QString.
    // qFatal ends the whole run instead of failing one row.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

QString Url(const char16_t *path) {
    return Origin + QString::fromUtf16(path);
}

// The same card page, as each card kind reads it.
QStringList CardRow(const QString &url, const QString &price, const QString &col6,
                    const QString &col7, const QString &col11, bool contacts) {
    // Values stand in column order, so index i is column i + 1. Only what differs between card
    // kinds is a parameter; without contacts the last three columns are empty but still present,
    // which keeps the row at fifteen values. The double space in the customer name is expected as
    // it stands.
    return {u"44"_s,
            price,
            u"0373100000124000001"_s,
            u"Поставка \"бумаги\" для офиса ₽"_s,
            u"http://www.etp.example"_s,
            col6,
            col7,
            u"ООО  \"Ромашка\""_s,
            Code36Split,
            u"Москва, ул. Ленина, д.1"_s,
            col11,
            url,
            contacts ? u"Иванов 'Иван'"_s : QString(),
            contacts ? u"+7 (495) 123-45-67"_s : QString(),
            contacts ? u"zakaz@romashka.example"_s : QString()};
}

// Starts from fifteen null strings and sets columns 1, 2, 9 and 12. A null QString equals an empty
// one, so the untouched columns match either kind of blank from the reader.
QStringList EmptyRow(const QString &law, const QString &url, const QString &price) {
    QStringList row(15);
    row[0] = law;
    row[1] = price;
    row[8] = u"\\"_s;
    row[11] = url;
    return row;
}
} // namespace

// Qt Test calls initTestCase first and cleanupTestCase last, wherever they are declared, and calls
// rows once for each line that rows_data adds. Each such call turns a URL and a page into one
// record through RowsOf, compares it column by column, then compares the bytes of a file written
// from it. m_allRows lives across those calls and gathers the records that matched.
class TestColumnReader : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void rows_data();
    void rows();
    void prices();
    void initTestCase();
    void cleanupTestCase();

  private:
    // Every fixture's row also goes to one file, which csv_reads_back.py reads back with an
    // independent CSV reader.
    TResultFile m_allRows;
};

void TestColumnReader::rows_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("expected");

    const QString ea44 = Url(u"/epz/order/notice/ea44/view/common-info.html?regNumber=1");
    const QString ea20 = Url(u"/epz/order/notice/ea20/view/common-info.html?regNumber=2");
    const QString ok20 = Url(u"/epz/order/notice/ok20/view/common-info.html?regNumber=3");
    const QString zk20 = Url(u"/epz/order/notice/zk20/view/common-info.html?regNumber=4");
    const QString zk504 = Url(u"/epz/order/notice/zk504/view/common-info.html?regNumber=5");
    const QString zp504 = Url(u"/epz/order/notice/zp504/view/common-info.html?regNumber=6");
    const QString inm111 = Url(u"/epz/order/notice/inm111/view/common-info.html?regNumber=7");
    const QString zk44 = Url(u"/epz/order/notice/zk44/view/common-info.html?regNumber=8");
    // Must stay the same text as the URL in FixturePrices, or the 500000,00 expected in column 2
    // of both purchase223 rows won't be found.
    const QString p223 = Url(u"/223/purchase/public/purchase/info/common-info.html?regNumber=9");
    const QString n223 = Url(u"/epz/order/notice/notice223/common-info.html?noticeInfoId=10");

    const QString placed = u"01.03.2024"_s, updated = u"02.03.2024"_s;
    const QString started = u"04.03.2024 08:00"_s;
    const QString deadline44 = u"11.03.2024 09:00"_s, deadline20 = u"12.03.2024 10:00"_s;
    // The seven rows up to inm111 read one and the same card.html, so any difference between them
    // comes from the kind chosen for the URL. Here ea44 takes 1234567,89 and the deadline
    // 11.03.2024 09:00, while ea20 takes 2000,00 and 12.03.2024 10:00 from the same text.
    QTest::newRow("ea44") << ea44 << u"card.html"_s
                          << CardRow(ea44, u"1234567,89"_s, placed, updated, deadline44, true);
    QTest::newRow("ea20") << ea20 << u"card.html"_s
                          << CardRow(ea20, u"2000,00"_s, placed, updated, deadline20, true);
    QTest::newRow("ok20") << ok20 << u"card.html"_s
                          << CardRow(ok20, u"2000,00"_s, placed, updated, deadline20, true);
    QTest::newRow("zk20") << zk20 << u"card.html"_s
                          << CardRow(zk20, u"2000,00"_s, placed, updated, deadline20, true);
    // For zk504 and zp504, column 6 holds the start time instead of the placing date, and column 7
    // and the contacts stay empty even though card.html has values for them.
    QTest::newRow("zk504") << zk504 << u"card.html"_s
                           << CardRow(zk504, u"1234567,89"_s, started, QString(), deadline20,
                                      false);
    QTest::newRow("zp504") << zp504 << u"card.html"_s
                           << CardRow(zp504, u"1234567,89"_s, started, QString(), deadline20,
                                      false);
    // Mixes the two groups above: dates as in ea20, price as in ea44, and no contacts.
    QTest::newRow("inm111") << inm111 << u"card.html"_s
                            << CardRow(inm111, u"1234567,89"_s, placed, updated, deadline20, false);

    // Values are expected raw: tags, the space inside the price and the line break in column 6 all
    // survive. That break and the semicolon in the address also exercise the quoting of the
    // written file.
    QTest::newRow("zk44") << zk44 << u"zk44.html"_s
                          << QStringList{u"44"_s,
                                         u"1500 000,00"_s,
                                         u"0373100000124000002"_s,
                                         u"Поставка \"мела\" и\"кистей\""_s,
                                         QString(),
                                         u"01.03.2024\r\n<b>09:00</b>"_s,
                                         QString(),
                                         u"ГБУ  \"Школа № 1\""_s,
                                         Code36Split,
                                         u"г. Москва; <i>ул. Мира</i>"_s,
                                         u"11.03.2024 18:00"_s,
                                         zk44,
                                         QString(),
                                         QString(),
                                         QString()};

    // Column 6's value cell has attributes, so the next bare cell is taken: the label of
    // column 7. The customer block has an INN and no KPP.
    QTest::newRow("purchase223") << p223 << u"purchase223.html"_s
                                 << QStringList{u"223"_s,
                                                u"500000,00"_s,
                                                u"32413000001"_s,
                                                u"Поставка \"угля\""_s,
                                                u"https://etp.example/223"_s,
                                                u"Дата размещения текущей редакции извещения"_s,
                                                u"06.03.2024"_s,
                                                u"АО \"Уголь\""_s,
                                                u"7701000001\\"_s,
                                                u"г. Тула, ул. &quot;Лесная&quot;; <b>1</b>"_s,
                                                u"15.03.2024 10:00"_s,
                                                p223,
                                                u"Петров 'Пётр'"_s,
                                                u"+7 (487) 000-00-00"_s,
                                                u"ugol@ugol.example"_s};

    // FixturePrices has no entry for this URL, so the price is empty. The leading space and line
    // break in column 9 and the unclosed tag in column 10 are expected untrimmed.
    QTest::newRow("notice223") << n223 << u"notice223.html"_s
                               << QStringList{u"223"_s,
                                              QString(),
                                              u"32413000002"_s,
                                              u"Поставка \"кокса\""_s,
                                              u"https://etp.example/n223"_s,
                                              u"07.03.2024"_s,
                                              u"08.03.2024"_s,
                                              u"ПАО \"Кокс\""_s,
                                              u" 7702000002\r\n\\770201001"_s,
                                              u"г. Кемерово, <b>пр. Ленина"_s,
                                              u"16.03.2024 12:00"_s,
                                              n223,
                                              u"Сидоров 'С'"_s,
                                              u"+7 (384) 000-00-00"_s,
                                              u"koks@koks.example"_s};

    // A page without any marker: only the law, the price from the search, a lone backslash
    // and the URL.
    QTest::newRow("empty zk44") << zk44 << QString() << EmptyRow(u"44"_s, zk44, {});
    // With nothing on the page to go by, the kind has to follow from the URL alone.
    QTest::newRow("empty ea44") << ea44 << QString() << EmptyRow(u"44"_s, ea44, {});
    // The price is present although the page is empty, because it comes from the price list and
    // not from the page.
    QTest::newRow("empty purchase223")
        << p223 << QString() << EmptyRow(u"223"_s, p223, u"500000,00"_s);
    QTest::newRow("empty notice223") << n223 << QString() << EmptyRow(u"223"_s, n223, {});
}

namespace {
TPriceList FixturePrices() {
    TPriceList prices;
    prices.Add(Origin + u"/223/purchase/public/purchase/info/common-info.html?regNumber=9"_s,
               u"500000,00"_s);
    return prices;
}

// Returns one record, or an empty list when no kind matches. The caller's size check then fails
// the row instead of a null kind being dereferenced here.
QList<NoticeRecord> RowsOf(const QString &url, const QString &page) {
    const TNoticeReader reader(ClassicLayout(), Origin);
    const TNoticeKind *kind = reader.KindOf(url, page);
    if (!kind) {
        qWarning("no kind for %s", qPrintable(url));
        return {};
    }
    return {reader.Read(*kind, url, page, FixturePrices())};
}
} // namespace

void TestColumnReader::rows() {
    QFETCH(QString, url);
    QFETCH(QString, fixture);
    QFETCH(QStringList, expected);

    const QList<NoticeRecord> rows = RowsOf(url, Fixture(fixture));
    // QCOMPARE leaves the function on failure, so rows[0] below is reached only when a record
    // exists.
    QCOMPARE(rows.size(), 1);
    const QStringList actual(rows[0].Values.begin(), rows[0].Values.end());
    // Comparing value by value lets the failure message name the column, counted from 1, and show
    // what was read. Each expected list must hold at least NoticeColumnCount values, as it is
    // indexed without a check.
    for (int i = 0; i < NoticeColumnCount; ++i)
        QVERIFY2(actual[i] == expected[i],
                 qPrintable(u"column %1: %2"_s.arg(i + 1).arg(actual[i])));

    // Reached only after all columns matched, so a failed row is left out of the shared file.
    if (m_allRows.IsOpen())
        m_allRows.WriteNoticeRow(rows[0]);

    // The same row in a written file, byte for byte.
    QTemporaryDir dir;
    TResultFile file;
    // Folder and name are separate arguments, and QTemporaryDir::path() has no trailing slash, so
    // one is added.
    file.OpenResultFile(dir.path() + u'/', u"rows.csv"_s);
    file.WriteNoticeRow(rows[0]);
    // Closed before the file is opened for reading, so that the comparison sees the complete row.
    file.CloseResultFile();
    QFile written(dir.path() + u"/rows.csv"_s);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Only the header is taken off as a line. The record is read with readAll because values such
    // as column 6 of zk44 contain line breaks.
    written.readLine(); // header
    QStringList doubled;
    for (const QString &value : expected)
        doubled << QString(value).replace(u'"', u"\"\""_s);
    // Every field is quoted, empty ones too: a, an empty value and b would give "a";"";"b" and
    // CRLF. The ruble sign in the card rows has no code in Windows-1251, so whatever
    // EncodeWindows1251 makes of it is what the file must hold.
    QCOMPARE(written.readAll(),
             EncodeWindows1251(u"\""_s + doubled.join(u"\";\""_s) + u"\"\r\n"_s));
}

void TestColumnReader::prices() {
    TPriceList prices;
    const QString url = Origin + u"/223/purchase/public/purchase/info/x?regNumber=1"_s;
    QCOMPARE(TPriceList::UrlDigest(url).size(), 32);
    // The well-known MD5 of "abc", in upper case. It also pins the input to single-byte text,
    // since hashing the UTF-16 bytes would give another digest.
    QCOMPARE(TPriceList::UrlDigest(u"abc"_s), u"900150983CD24FB0D6963F7D28E17F72"_s);
    // An unknown URL gives an empty price, not an error.
    QCOMPARE(prices.PriceOf(url), QString());
    prices.Add(url, u"100,00"_s);
    prices.Add(url, u"200,00"_s); // found again in a later phrase: the first line wins
    QCOMPARE(prices.PriceOf(url), u"100,00"_s);
    // The repeated URL still counts as a line, although PriceOf ignores its price.
    QCOMPARE(prices.LineCount(), 2);
}

void TestColumnReader::initTestCase() {
    const QString path = qEnvironmentVariable("FOLTRIN_ROWS_FILE");
    if (!path.isEmpty()) {
        // "/tmp/rows.csv" splits into "/tmp/" and "rows.csv". Without a slash lastIndexOf gives
        // -1, so the folder is empty and the whole text is the name.
        const qsizetype slash = path.lastIndexOf(u'/');
        m_allRows.OpenResultFile(path.left(slash + 1), path.mid(slash + 1));
    }
}

void TestColumnReader::cleanupTestCase() {
    // Also runs when FOLTRIN_ROWS_FILE is unset, so it must work on a file that was never opened.
    m_allRows.CloseResultFile();
}

// Creates no application object, so code under test that needs an event loop would require another
// main macro.
QTEST_APPLESS_MAIN(TestColumnReader)
#include "tst_columnreader.moc"
