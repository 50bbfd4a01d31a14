/*
 * Checks the steps from a notice's address to its row: a kind is chosen from the address, a title
 * is cut from the page and cleaned, the minus words are applied to it, and the row is read.
 * Table-driven tests pin the address rules, the text cleaners and the title markers one at a time,
 * and the last test runs the steps in order on a few small pages. The pages and addresses are
 * literals, so nothing is fetched. The expected texts record exact behaviour, odd blanks and
 * doubled quotes included, so a change to a cleaner shows up in the title rows too.
 */
#include "scraper/notices/cleaning.h"
#include "scraper/notices/layout.h"
#include "scraper/notices/noticereader.h"
#include "scraper/search/phrase.h"

#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

namespace {
// Scheme, host and port with no slash at the end, because the paths appended to it begin with one.
const QString Origin = u"https://127.0.0.1:8443"_s;

// A null kind becomes an empty name, so a data row with an empty kind means that no reader is
// expected.
QString KindName(const TNoticeKind *kind) {
    return kind ? kind->Name : QString();
}
} // namespace

class TestNoticeReader : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void kindOfUrl_data();
    void kindOfUrl();
    void unlistedCards_data();
    void unlistedCards();
    void cleaning_data();
    void cleaning();
    void title_data();
    void title();
    void outcomes();
};

void TestNoticeReader::kindOfUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("kind");
    const QString base = Origin;
    const std::pair<const char16_t *, QString> paths[] = {
        {u"/epz/order/notice/zk44/", u"zk44"_s},
        {u"/epz/order/notice/ea44/", u"ea44"_s},
        {u"/epz/order/notice/ea20/", u"ea20"_s},
        {u"/epz/order/notice/ok20/", u"ok20"_s},
        {u"/epz/order/notice/zk20/", u"zk20"_s},
        {u"/223/purchase/public/purchase/", u"purchase223"_s},
        {u"/epz/order/notice/notice223/", u"notice223"_s},
        {u"/epz/order/notice/zk504/", u"zk504"_s},
        {u"/epz/order/notice/zp504/", u"zp504"_s},
        {u"/epz/order/notice/inm111/", u"inm111"_s},
    };
    // The address doubles as the row's name, so a failure shows which path was not recognised.
    for (const auto &[path, kind] : paths) {
        const QString url =
            base + QString::fromUtf16(path) + u"view/common-info.html?regNumber=1"_s;
        QTest::newRow(qPrintable(url)) << url << kind;
    }
    // The next four rows each spoil one thing in an address that would otherwise give ea44: the
    // host, the port, the letter case, or the slash that closes the kind.
    QTest::newRow("other host") << u"https://127.0.0.2:8443/epz/order/notice/ea44/x"_s << QString();
    QTest::newRow("other port") << u"https://127.0.0.1:9443/epz/order/notice/ea44/x"_s << QString();
    QTest::newRow("path in other case") << base + u"/epz/order/notice/EA44/x"_s << QString();
    QTest::newRow("path without trailing slash") << base + u"/epz/order/notice/ea44"_s << QString();
    QTest::newRow("unknown kind") << base + u"/epz/order/notice/ep44/x"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestNoticeReader::kindOfUrl() {
    QFETCH(QString, url);
    QFETCH(QString, kind);
    // The name is copied out while the temporary reader still exists, so the comparison does not
    // depend on how long the kind lives.
    QCOMPARE(KindName(TNoticeReader(ClassicLayout(), Origin).KindOfUrl(url)), kind);
}

void TestNoticeReader::unlistedCards_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind"); // empty: no reader
    QTest::newRow("a kind the layout does not name")
        << u"/epz/order/notice/ep20/view/"_s << u"ep20"_s;
    // This row and the three after it depart from the accepted ep20 address in one place each: the
    // last folder, an empty kind, a kind with an escaped slash in it, and the folder above the
    // kind.
    QTest::newRow("not a card view") << u"/epz/order/notice/ep20/print/"_s << QString();
    QTest::newRow("no kind in the path") << u"/epz/order/notice//view/"_s << QString();
    QTest::newRow("not a kind name") << u"/epz/order/notice/e%2F/view/"_s << QString();
    QTest::newRow("outside the notices") << u"/epz/order/plan/ep20/view/"_s << QString();
}

void TestNoticeReader::unlistedCards() {
    QFETCH(QString, path);
    QFETCH(QString, kind);
    const TLayoutLoad layout = LoadLayout(u"2026"_s);
    // The layout is dereferenced next, so a failed load has to end the test here.
    QVERIFY(layout.Layout);
    const TNoticeReader reader(*layout.Layout, Origin);
    const QString url = Origin + path + u"common-info.html?regNumber=1"_s;
    const TNoticeKind *read = reader.KindOfUrl(url);
    QCOMPARE(KindName(read), kind);
    if (read) {
        // Read with the layout's card rows, and the same kind object each time.
        QVERIFY(read->Unlisted);
        QCOMPARE(read->TableName, u"card"_s);
        QCOMPARE(read->Law, u"44"_s);
        // Compares addresses, not contents: a kind made for an unlisted card must be kept by the
        // reader and handed out again, not built anew on each call.
        QCOMPARE(reader.KindOfUrl(url), read);
    }
    // The portal's old markup names every kind it reads; nothing else is guessed.
    QCOMPARE(TNoticeReader(ClassicLayout(), Origin).KindOfUrl(url), nullptr);
}

void TestNoticeReader::cleaning_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Only the spelling with the leading zero is decoded; &#34; comes through untouched.
    QTest::newRow("decode entity") << u"decode"_s << u"&#034;A&#034;&#34;"_s << u"\"A\"&#34;"_s;
    QTest::newRow("strip breaks joins") << u"strip"_s << u"a\r\nb\nc\rd"_s << u"abcd"_s;
    // Each quote is doubled by itself: the single one becomes two and the pair becomes four.
    QTest::newRow("double") << u"double"_s << u"\"a\"\""_s << u"\"\"a\"\"\"\""_s;
    QTest::newRow("apostrophes") << u"apos"_s << u"\"a\""_s << u"'a'"_s;
    // The ends are trimmed only when the text has two blanks in a row somewhere. Here there is no
    // such pair, so even the outer blanks stay.
    QTest::newRow("collapse: none, untrimmed") << u"collapse"_s << u" a b "_s << u" a b "_s;
    QTest::newRow("collapse: pair, trimmed") << u"collapse"_s << u" a  b "_s << u"a b"_s;
    QTest::newRow("collapse: three blanks") << u"collapse"_s << u"a   b"_s << u"a b"_s;
    // The two blanks at the end are the pair that sets off the trimming, which also takes the
    // leading tab. The two tabs inside are not collapsed.
    QTest::newRow("collapse: tabs are not blanks")
        << u"collapse"_s << u"\ta\t\tb  "_s << u"a\t\tb"_s;
    QTest::newRow("collapse: only blanks") << u"collapse"_s << u"    "_s << QString();
    // The first three characters are skipped, the next ten go before the backslash and the
    // following nine after it: 232 is dropped, then 7701234567 and 890123456 are taken.
    QTest::newRow("code: 36 characters")
        << u"code"_s << u"232770123456789012345678901234567890"_s << u"7701234567\\890123456"_s;
    // Short input gives what there is: nine characters follow the first three, and nothing is left
    // for the second part. The backslash is written even when both parts are empty.
    QTest::newRow("code: 12 characters") << u"code"_s << u"123456789012"_s << u"456789012\\"_s;
    QTest::newRow("code: empty") << u"code"_s << QString() << u"\\"_s;
    QTest::newRow("code: 2 characters") << u"code"_s << u"12"_s << u"\\"_s;
    QTest::newRow("quoted name: entities, quotes inside kept")
        << u"quoted"_s << u"Требования заказчика&nbsp;&laquo;МУ \"УКС\"&raquo;\n"_s
        << u"МУ \"УКС\""_s;
    // The name runs from the first opening guillemet to the last closing one, so the inner pair
    // survives. Text with no guillemets comes back whole.
    QTest::newRow("quoted name: characters, nested guillemets")
        << u"quoted"_s << u"Требования заказчика «ГБУ «Школа №1»»"_s << u"ГБУ «Школа №1»"_s;
    QTest::newRow("quoted name: none") << u"quoted"_s << u"Администрация"_s << u"Администрация"_s;
}

void TestNoticeReader::cleaning() {
    QFETCH(QString, step);
    QFETCH(QString, in);
    QFETCH(QString, out);
    // The step names in the data must match these keys: an unknown name would yield a null
    // function pointer, and the call below would crash.
    const QHash<QString, QString (*)(const QString &)> steps{
        {u"decode"_s, DecodeQuoteEntity}, {u"strip"_s, StripLineBreaks},
        {u"double"_s, DoubleQuotes},      {u"apos"_s, QuotesToApostrophes},
        {u"collapse"_s, CollapseBlanks},  {u"code"_s, SplitPurchaseCode},
        {u"quoted"_s, QuotedName},
    };
    QCOMPARE(steps.value(step)(in), out);
}

void TestNoticeReader::title_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    QTest::newRow("zk44") << u"zk44"_s << u"<b id=\"notice_orderName\">Бумага</b>"_s << u"Бумага"_s;
    // The title starts right after the closing tag of the label and ends at the next closing span,
    // so the opening tag of the value stays in it, with its quotes doubled.
    QTest::newRow("ea44 second marker >")
        << u"ea44"_s << u"<span>Объект закупки</span><span class=\"v\">Ведро</span>"_s
        << u"<span class=\"\"v\"\">Ведро"_s;
    QTest::newRow("ea20 content marker")
        << u"ea20"_s << u"Объект закупки</h2><div class=\"x\"><p content\">Мел</p>"_s << u"Мел"_s;
    QTest::newRow("notice223 body-value")
        << u"notice223"_s << u"Объект закупки</div><div class=\"body-value\">Лёд</div>"_s
        << u"Лёд"_s;
    QTest::newRow("purchase223 trimmed first")
        << u"purchase223"_s << u"<td>Наименование закупки</td><td>  Лом </td>"_s << u"Лом"_s;
    QTest::newRow("other kinds not trimmed")
        << u"ea44"_s << u"Объект закупки</span><span> Лом</span>"_s << u"<span> Лом"_s;
    QTest::newRow("&#034; doubled")
        << u"zk44"_s << u"id=\"notice_orderName\">ООО &#034;Р&#034;</b>"_s << u"ООО \"\"Р\"\""_s;
    QTest::newRow("line break joins words")
        << u"zk44"_s << u"id=\"notice_orderName\">Бума\r\nга</b>"_s << u"Бумага"_s;
    // The blank rule of the collapse step seen through a whole title: one leading blank stays,
    // while a pair inside the text makes both ends trimmed.
    QTest::newRow("leading blank kept without pair")
        << u"zk44"_s << u"id=\"notice_orderName\"> a b</b>"_s << u" a b"_s;
    QTest::newRow("pair of blanks: trimmed")
        << u"zk44"_s << u"id=\"notice_orderName\"> a  b</b>"_s << u"a b"_s;
    QTest::newRow("no start marker") << u"ea44"_s << u"<html></html>"_s << QString();
}

void TestNoticeReader::title() {
    QFETCH(QString, kind);
    QFETCH(QString, page);
    QFETCH(QString, title);
    QCOMPARE(ExtractNoticeTitle(ClassicLayout().KindNamed(kind), page), title);
}

void TestNoticeReader::outcomes() {
    // What the run reads of a notice before it writes a row: the kind, the title the filter
    // reads (freed of markup), then the row.
    const TNoticeReader reader(ClassicLayout(), Origin);
    const ParsedPhrase phrase = ParsePhrase(u"Бумага-офисная"_s);
    const QString zk44 = Origin + u"/epz/order/notice/zk44/view/common-info.html?regNumber=7"_s;

    // The minus word stands here in capitals and inside a tag, so the filter has to see through
    // both to reject the notice.
    QString page = u"id=\"notice_orderName\">Бумага <i>ОФИСНАЯ</i>&nbsp;А4</b>"_s;
    const TNoticeKind *kind = reader.KindOf(zk44, page);
    QCOMPARE(KindName(kind), u"zk44"_s);
    QCOMPARE(reader.FilterTitle(kind, page), u"Бумага ОФИСНАЯ"_s);
    QVERIFY(!PassesPhraseFilter(reader.FilterTitle(kind, page), phrase.MinusWords));

    page = u"id=\"notice_orderName\">Бумага &laquo;Снегурочка&raquo;</"_s;
    QVERIFY(PassesPhraseFilter(reader.FilterTitle(kind, page), phrase.MinusWords));
    // The same kind pointer serves a second page, since it depends on the address and not on the
    // title. An empty price list is enough to get a row.
    NoticeRecord row = reader.Read(*kind, zk44, page, TPriceList());
    QCOMPARE(row[NoticeColumn::Law], u"44"_s);
    QCOMPARE(row[NoticeColumn::Url], zk44);

    // No title marker: the empty title passes and the kind's table still gives a row.
    QCOMPARE(reader.FilterTitle(kind, QString()), QString());
    row = reader.Read(*kind, zk44, QString(), TPriceList());
    // With no code in the page the cell still holds the lone backslash that splitting an empty
    // code gives.
    QCOMPARE(row[NoticeColumn::InnKpp], u"\\"_s);

    // No kind: the filter sees an empty title, then there is nothing to read the page with.
    const QString elsewhere = u"https://elsewhere/epz/order/notice/zk44/1"_s;
    // The page has both a title marker and the minus word, so an empty filter title can come only
    // from the missing kind.
    page = u"id=\"notice_orderName\">офисная</b>"_s;
    QCOMPARE(reader.KindOf(elsewhere, page), nullptr);
    QCOMPARE(reader.FilterTitle(nullptr, page), QString());
}

// No application object is created: the code under test is called directly and needs no event
// loop.
QTEST_APPLESS_MAIN(TestNoticeReader)
#include "tst_noticereader.moc"
