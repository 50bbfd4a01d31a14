// Real portal pages of 2026 (fixtures/real-2026, sources in SOURCES.md there) read with the 2026
// layout. Every expected value was read by hand from the page as a browser shows it.
#include "scraper/common/textutil.h"
#include "scraper/notices/layout.h"
#include "scraper/notices/noticereader.h"
#include "scraper/search/phrase.h"
#include "scraper/search/resultentry.h"

#include <QFile>
#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

namespace {
// Has to stay above the addresses below: they are built from it at start-up, and objects of one
// file are initialised in the order they are written.
const QString Portal = u"https://zakupki.gov.ru"_s;
// The tests swap the /ea20/ part of this address to present the same saved page as another kind of
// notice.
const QString Ea20Url =
    Portal + u"/epz/order/notice/ea20/view/common-info.html?regNumber=0122200003126000002"_s;
// How the 2026 result list links the 223 notice, and the card's own address.
const QString ListLink223 =
    Portal + u"/223/purchase/public/purchase/info/common-info.html?regNumber=32616184235"_s;
const QString CardUrl223 = Portal + u"/epz/order/notice/notice223/common-info.html?noticeGuid="
                                    "d480487a-daae-20ed-648e-f8e2ec97fb9e&regNumber=32616184235"_s;

// Stops the whole program when a fixture is missing, since an empty page would look like a reading
// error. QVERIFY is no choice here: on failure it returns without a value, which a function
// returning QString cannot do.
QString Page(const QString &name) {
    QFile f(QStringLiteral(FIXTURES_DIR "/real-2026/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

// Loaded on first use and kept until the program ends, so the reference stays good for every test.
// A layout that fails to load ends the program with the loader's own message.
const TLayout &Layout2026() {
    static const TLayout layout = [] {
        const TLayoutLoad load = LoadLayout(u"2026"_s);
        if (!load.Layout)
            qFatal("%s", qPrintable(load.Error));
        return *load.Layout;
    }();
    return layout;
}

// The entries of a result page, cut at the entry marker as the harvest cuts them.
QStringList Entries(const TLayout &layout, const QString &page) {
    // A piece runs from its marker up to the next one, the last to the end of the page; whatever
    // precedes the first marker is dropped. A page without the marker gives an empty list.
    QStringList entries;
    const QString &marker = layout.Search.EntryStart;
    for (qsizetype at = page.indexOf(marker); at >= 0;) {
        // Searching from at + 1 is what moves the loop on: from at itself the same marker would be
        // found again and the loop would never end.
        const qsizetype next = page.indexOf(marker, at + 1);
        entries << page.mid(at, next < 0 ? -1 : next - at);
        at = next;
    }
    return entries;
}

// The values stand in the order of the record's columns and are compared by position, so a column
// added or moved needs the same change here. Rows below overwrite index 11, the address.
const QStringList Ea20Row{
    u"44"_s,
    u"429654,18"_s,
    u"0122200003126000002"_s,
    u"Поставка системных блоков и мониторов, подключаемых к компьютеру"_s,
    u"http://roseltorg.ru"_s,
    u"14.09.2026"_s,
    u"24.09.2026"_s,
    u"КОНТРОЛЬНО-СЧЕТНАЯ ПАЛАТА ХАБАРОВСКОГО КРАЯ"_s,
    u"2721188553\\272101001"_s, // characters 4-13 and 14-22 of the purchase code
    u"680000, ХАБАРОВСКИЙ КРАЙ, г.о. ГОРОД ХАБАРОВСК, Г. ХАБАРОВСК, УЛ. МУРАВЬЕВА-АМУРСКОГО, Д. 19"_s,
    u"22.09.2026 09:00 (МСК+7)"_s,
    Ea20Url,
    u"Панова Т. В."_s,
    u"7-4212-479808"_s,
    u"ksp27-buh@yandex.ru"_s,
};

// The address is a parameter because one saved page is read under two addresses, and the record
// repeats the one it was read under.
QStringList Card223Row(const QString &url) {
    return {u"223"_s,
            u"675000,00"_s,
            u"32616184235"_s,
            u"Предоставление права на использование Аналитическая платформа Visiology"_s,
            u"https://rosseti.roseltorg.ru/"_s,
            u"07.07.2026"_s,
            u"03.08.2026"_s,
            u"АКЦИОНЕРНОЕ ОБЩЕСТВО \"РОССЕТИ ЯНТАРЬ\""_s,
            u"3903007130\\390601001"_s,
            u"236022, КАЛИНИНГРАДСКАЯ ОБЛАСТЬ, Г.. КАЛИНИНГРАД, УЛ. ТЕАТРАЛЬНАЯ, Д. 34"_s,
            u"15.07.2026 14:00 (МСК-1)"_s,
            url,
            u"Надобко И.В."_s,
            u"+7 (4012) 532945"_s,
            u"Nadobko-IV@yantarenergo.ru"_s};
}
} // namespace

// Three stages of reading the saved pages: listEntries takes links, prices and kinds from a result
// list, filterTitle the title a phrase is held against, and notices the whole record of a card.
class TestRealPages : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void notices_data();
    void notices();
    void filterTitle_data();
    void filterTitle();
    void listEntries_data();
    void listEntries();
};

void TestRealPages::notices_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("listPrice"); // what the result list showed; empty: none
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("expected");

    const QString card223 = u"igorvolk-eis-card-223-2026.html"_s;
    QTest::newRow("ea20 card") << Ea20Url << u"igorvolk-eis-card-44-ea20-2026.html"_s << QString()
                               << u"ea20"_s << Ea20Row;
    // A card whose own price and deadline labels are not there: the head block's price and
    // the 2026 deadline label stand in.
    const QString ea44Url = QString(Ea20Url).replace(u"/ea20/"_s, u"/ea44/"_s);
    // Only the address differs from the ea20 row: read as another kind, the same page must still
    // give the same values.
    QStringList ea44Row = Ea20Row;
    ea44Row[11] = ea44Url;
    QTest::newRow("card read as ea44")
        << ea44Url << u"igorvolk-eis-card-44-ea20-2026.html"_s << QString() << u"ea44"_s << ea44Row;
    // The centralised open competition is listed under okp20, read as the competition; a kind
    // the layout does not name at all is read as a card all the same.
    for (const QString &kind : {u"okp20"_s, u"ep20"_s}) {
        // The slashes on both sides confine the replacement to the path segment that names the
        // kind.
        const QString url = QString(Ea20Url).replace(u"/ea20/"_s, u'/' + kind + u'/');
        QStringList row = Ea20Row;
        row[11] = url;
        // The okp20 address is expected to come out as kind ok20, while ep20 keeps the name taken
        // from its address. The latter is the kind the body expects to be marked Unlisted.
        QTest::newRow(qPrintable(kind + u" card"_s))
            << url << u"igorvolk-eis-card-44-ea20-2026.html"_s << QString()
            << (kind == u"okp20"_s ? u"ok20"_s : kind) << row;
    }
    // A centralised competition: an authorised institution placed it for the real customer. The
    // name, ИНН \ КПП and address all come from the customer (the page gives no address of it),
    // never the institution's name beside the customer's codes.
    const QString okp20 =
        Portal + u"/epz/order/notice/okp20/view/common-info.html?regNumber=0356500001426005498"_s;
    QTest::newRow("centralised okp20 card")
        << okp20 << u"axiomasoft-eis-card-44-okp20-centralised-2026.html"_s << QString()
        << u"ok20"_s
        << QStringList{u"44"_s,
                       u"10000000,00"_s,
                       u"0356500001426005498"_s,
                       u"Благоустройство парка по адресу: Пермский край, Пермский муниципальный "
                       u"округ, п. Сылва, ул. Мичурина, 3"_s,
                       u"https://www.fabrikant.ru"_s,
                       u"24.06.2026"_s,
                       u"07.08.2026"_s,
                       u"МУНИЦИПАЛЬНОЕ УЧРЕЖДЕНИЕ \"УПРАВЛЕНИЕ КАПИТАЛЬНОГО СТРОИТЕЛЬСТВА "
                       u"ПЕРМСКОГО МУНИЦИПАЛЬНОГО ОКРУГА ПЕРМСКОГО КРАЯ\""_s,
                       u"5948031753\\594801001"_s,
                       QString(),
                       u"14.07.2026 12:00 (МСК+2)"_s,
                       okp20,
                       u"Иванов И. И."_s,
                       u"7-000-0000000"_s,
                       u"responsible-official@example.invalid"_s};
    // The list links the notice under the 223 purchase path; the page served there is a card.
    QTest::newRow("223 card at the list's link")
        << ListLink223 << card223 << u"675000,00"_s << u"notice223"_s << Card223Row(ListLink223);
    // The list's price wins; without one the card's own header gives it.
    QStringList listPriceWins = Card223Row(ListLink223);
    // In the row above, the list and the card agree on 675000,00, so it cannot tell which one was
    // used. A list price of 1,00 can: the record must show it and not the card's.
    listPriceWins[1] = u"1,00"_s;
    QTest::newRow("223 card, list price differs")
        << ListLink223 << card223 << u"1,00"_s << u"notice223"_s << listPriceWins;
    QTest::newRow("223 card at its own address, no list price")
        << CardUrl223 << card223 << QString() << u"notice223"_s << Card223Row(CardUrl223);
}

// Follows one card through the reader: the kind is found from address and text, then the record is
// read with that kind and the price known from the list, if there is one.
void TestRealPages::notices() {
    QFETCH(QString, url);
    QFETCH(QString, page);
    QFETCH(QString, listPrice);
    QFETCH(QString, kind);
    QFETCH(QStringList, expected);

    const QString text = Page(page);
    const TNoticeReader reader(Layout2026(), Portal);
    TPriceList prices;
    // Prices are filed under the notice's address. Without a list price nothing is added, so the
    // list stays empty instead of holding an empty price, and the price has to come from the page.
    if (!listPrice.isEmpty())
        prices.Add(url, listPrice);
    // The text matters as well as the address: ListLink223 by address alone is purchase223, as
    // listEntries expects, but with the card's text it must be notice223.
    const TNoticeKind *read = reader.KindOf(url, text);
    // Must come before the lines below, which dereference the pointer.
    QVERIFY(read);
    QCOMPARE(read->Name, kind);
    QCOMPARE(read->Unlisted, kind == u"ep20"_s);
    const NoticeRecord row = reader.Read(*read, url, text, prices);
    QVERIFY(NoticeRecognised(row));
    // Compared column by column so that a failure names the column's header and the value read.
    // Each expected row therefore needs a value for every column, an empty string where the page
    // gives none.
    for (int i = 0; i < NoticeColumnCount; ++i)
        QVERIFY2(row.Values[size_t(i)] == expected[i],
                 qPrintable(
                     u"%1: \"%2\""_s.arg(NoticeColumnHeaders()[size_t(i)], row.Values[size_t(i)])));
}

// The phrase gives the minus-word " палата", blank included. The customer's name has " ПАЛАТА"
// after a blank, and case is ignored, so under the classic layout the notice is rejected for its
// customer; the real title has no such word and passes.
void TestRealPages::filterTitle_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("passes"); // the phrase "Кубки - палата"

    const QString ea20 = u"igorvolk-eis-card-44-ea20-2026.html"_s;
    const QString card223 = u"igorvolk-eis-card-223-2026.html"_s;
    const QString title44 = u"Поставка системных блоков и мониторов, подключаемых к компьютеру"_s;
    const QString title223 =
        u"Предоставление права на использование Аналитическая платформа Visiology"_s;
    // The classic markers skip the 2026 title's element and land on the customer's name.
    QTest::newRow("ea20, classic") << u"classic"_s << Ea20Url << ea20
                                   << u"КОНТРОЛЬНО-СЧЕТНАЯ ПАЛАТА ХАБАРОВСКОГО КРАЯ"_s << false;
    QTest::newRow("ea20, 2026") << u"2026"_s << Ea20Url << ea20 << title44 << true;
    QTest::newRow("223 at the list's link, 2026")
        << u"2026"_s << ListLink223 << card223 << title223 << true;
    QTest::newRow("223 at its own address, 2026")
        << u"2026"_s << CardUrl223 << card223 << title223 << true;
}

void TestRealPages::filterTitle() {
    QFETCH(QString, layout);
    QFETCH(QString, url);
    QFETCH(QString, page);
    QFETCH(QString, title);
    QFETCH(bool, passes);

    // Loaded for each row rather than taken from Layout2026, because the layout is itself a column
    // of the table.
    const TLayoutLoad load = LoadLayout(layout);
    QVERIFY2(load.Layout, qPrintable(load.Error));
    const TNoticeReader reader(*load.Layout, Portal);
    const QString text = Page(page);
    // Trimmed before it is filtered: a blank left in front of a title would let an entry such as "
    // палата" match its very first word.
    const QString filterTitle = Trim(reader.FilterTitle(reader.KindOf(url, text), text));
    QCOMPARE(filterTitle, title);
    const ParsedPhrase phrase = ParsePhrase(u"Кубки - палата"_s);
    QCOMPARE(PassesPhraseFilter(filterTitle, phrase.MinusWords), passes);
}

// The three lists run in parallel: the same position in links, prices and kinds describes one
// entry, in the order of the page.
void TestRealPages::listEntries_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("prices");
    QTest::addColumn<QStringList>("kinds");

    // %1 takes the kind as written in the path and %2 the notice number, so a row states just what
    // differs between links.
    const QString view = Portal + u"/epz/order/notice/%1/view/common-info.html?regNumber=%2"_s;
    QTest::newRow("44 list") << u"igorvolk-eis-list-44-2026.html"_s
                             << QStringList{view.arg(u"ezt20"_s, u"0338200002226000330"_s),
                                            view.arg(u"ea20"_s, u"0138100003126000026"_s),
                                            view.arg(u"ea20"_s, u"0338300047926000273"_s),
                                            view.arg(u"ea20"_s, u"0338300006126000098"_s),
                                            view.arg(u"ea20"_s, u"0338300004726000162"_s),
                                            view.arg(u"ok20"_s, u"0361200015026003236"_s),
                                            view.arg(u"ea20"_s, u"0888600000126000050"_s),
                                            view.arg(u"ea20"_s, u"0888600000126000049"_s),
                                            view.arg(u"ea20"_s, u"0888600001026000069"_s),
                                            view.arg(u"ea20"_s, u"0888600001026000068"_s)}
                             << QStringList{u"262512,00"_s, u"60000,00"_s,  u"106236,00"_s,
                                            u"211904,00"_s, u"975398,60"_s, u"7242558,45"_s,
                                            u"99000,00"_s,  u"16583,30"_s,  u"85888,50"_s,
                                            u"88116,50"_s}
                             << QStringList{u"ezt20"_s, u"ea20"_s, u"ea20"_s, u"ea20"_s, u"ea20"_s,
                                            u"ok20"_s,  u"ea20"_s, u"ea20"_s, u"ea20"_s, u"ea20"_s};
    // Known by its address alone, this link is purchase223. The notices test opens the same link
    // and expects notice223, since there the page's text is at hand.
    QTest::newRow("223 list fragment")
        << u"igorvolk-eis-list-223-fragment-2026.html"_s << QStringList{ListLink223}
        << QStringList{u"675000,00"_s} << QStringList{u"purchase223"_s};
    // A page without results must give three empty lists rather than a stray entry.
    QTest::newRow("no results") << u"krein15-search-empty-2026.html"_s << QStringList()
                                << QStringList() << QStringList();
}

void TestRealPages::listEntries() {
    QFETCH(QString, page);
    QFETCH(QStringList, links);
    QFETCH(QStringList, prices);
    QFETCH(QStringList, kinds);

    const TLayout &layout = Layout2026();
    const TNoticeReader reader(layout, Portal);
    const QString text = Page(page);
    QStringList actualLinks, actualPrices, actualKinds;
    for (const QString &entry : Entries(layout, text)) {
        QString link;
        // An entry without a link is skipped before anything is added, which keeps the three lists
        // in step.
        if (!EntryLink(layout, entry, link))
            continue;
        actualLinks << link;
        actualPrices << EntryPrice(layout, entry);
        const TNoticeKind *kind = reader.KindOfUrl(link);
        // A kind that is not found becomes an empty string: the lists stay equally long, and the
        // comparison below reports the difference where a null pointer would have crashed the
        // test.
        actualKinds << (kind ? kind->Name : QString());
    }
    QCOMPARE(actualLinks, links);
    QCOMPARE(actualPrices, prices);
    QCOMPARE(actualKinds, kinds);
}

QTEST_GUILESS_MAIN(TestRealPages)
#include "tst_realpages.moc"
