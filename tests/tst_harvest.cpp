// Search harvesting: URLs, result-page parsing, paging and prices; against the stand-in and
// against canned pages for the page shapes the stand-in does not make.
#include "scraper/net/fetcher.h"
#include "scraper/run/harvestlog.h"
#include "scraper/search/harvest.h"
#include "scraper/search/paging.h"
#include "tests/support/logtext.h"
#include "tests/support/portalstub.h"

#include <QTest>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
// Serves pages in order and records the URLs asked for; an empty page in the list is a failure.
class TCannedPages : public IPageSource {
  public:
    explicit TCannedPages(QStringList pages) : m_pages(std::move(pages)) {}
    // Answers without a network and ignores the page category. Once the list is used up it answers
    // Stopped, so a harvest that asks for one page too many does not pass as Completed. The page
    // argument is written only when a page is served.
    FetchResult FetchPage(const QString &url, PageCategory, QString &page) override {
        Urls << url;
        if (m_pages.isEmpty())
            return {FetchResult::Stopped, 0, QString()};
        const QString next = m_pages.takeFirst();
        // The test is for null, not empty: QString() in the list stands for a failed request,
        // while an empty but non-null string would be served as a page.
        if (next.isNull())
            return {FetchResult::Transport, 0, u"cut"_s};
        page = next;
        return {FetchResult::Loaded, 200, QString()};
    }
    // Filled before the answer is chosen, so failed and stopped requests are counted too.
    QStringList Urls;

  private:
    QStringList m_pages;
};

// The harvest with its lines said as the run says them, recorded by host.
HarvestOutcome Harvest(const QString &searchText, const QString &origin,
                       const PhraseFilters &filters, TRecordingHost &host, IPageSource &pages,
                       TNoticeUrls &noticeUrls, TPriceList &prices,
                       const TLayout &layout = ClassicLayout(), qint64 *outOfReach = nullptr) {
    THarvestLog log(host, searchText, layout.Name);
    return HarvestPhrase(searchText, origin, filters, log, pages, noticeUrls, prices, layout,
                         outOfReach);
}

const QString Origin = u"https://127.0.0.1:8443"_s;
// What follows the page number when no filter is set: the four date fields stay in the query with
// empty values, and the pc and pa fields are absent.
const QString Tail = u"&sortDirection=false&recordsPerPage=_50&showLotsInfoHidden=false&fz44=on"
                     u"&fz223=on&af=on&currencyId=-1&sortBy=UPDATE_DATE&publishDateFrom="
                     u"&publishDateTo=&updateDateFrom=&updateDateTo="_s;

// Builds just enough of a result entry: the block, the number heading and the link in it. A null
// price leaves the whole price block out, whereas an empty non-null one would give an empty block.
QString Entry(const QString &link, const QString &price = QString()) {
    return u"<div class=\"search-registry-entry-block box\"><div "
           u"class=\"registry-entry__header-mid__number\">"
           u"<a href=\""_s +
           link + u"\">№</a></div>"_s +
           (price.isNull() ? QString()
                           : u"<div class=\"price-block__value\">"_s + price + u"</div>"_s) +
           u"</div>"_s;
}
// The word after the number matters: the row about a total without its end leaves it out, and then
// nothing is read from the page.
QString Total(int n) {
    return u"<div class=\"search-results__total\">"_s + QString::number(n) + u" записей</div>"_s;
}
const QString NextMarker = u"<img src=\"arrow-prime.svg\" alt=\"\">"_s;
} // namespace

class TestHarvest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void percentEncode_data();
    void percentEncode();
    void searchUrl();
    void againstTheStandIn();
    void pageShapes_data();
    void pageShapes();
    void failedFirstPageEndsTheHarvest();
    void pageCapLeavesTheRestOutOfReach_data();
    void pageCapLeavesTheRestOutOfReach();
    void realListPage_data();
    void realListPage();
};

void TestHarvest::initTestCase() {
    QVERIFY(QDir::setCurrent(CertsDir()));
}

void TestHarvest::percentEncode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    // Encoding works on the UTF-8 bytes: т is D1 82 and becomes two escapes, so the five letters
    // of the first word give ten. The space becomes %20, not a plus sign.
    QTest::newRow("phrase") << u"труба 25-мм"_s
                            << u"%D1%82%D1%80%D1%83%D0%B1%D0%B0%2025%2D%D0%BC%D0%BC"_s;
    // Even the hyphen, underscore, dot and tilde, which a URL may carry as they are, come out
    // escaped.
    QTest::newRow("unreserved characters too") << u"-_.~ "_s << u"%2D%5F%2E%7E%20"_s;
    QTest::newRow("letters and digits pass") << u"AZaz09"_s << u"AZaz09"_s;
    // Unescaped, the ampersand would end the search text and the plus could be read as a space.
    // The percent sign is escaped once, to %25.
    QTest::newRow("query delimiters") << u"a&b=c+d%"_s << u"a%26b%3Dc%2Bd%25"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestHarvest::percentEncode() {
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(PercentEncodeUtf8(text), encoded);
}

void TestHarvest::searchUrl() {
    PhraseFilters none;
    QCOMPARE(SearchUrl(Origin, u"Бумага"_s, u"1"_s, none),
             Origin +
                 u"/epz/order/extendedsearch/"
                 u"results.html?searchString=%D0%91%D1%83%D0%BC%D0%B0%D0%B3%D0%B0"
                 u"&morphology=on&pageNumber=1"_s +
                 Tail);
    // The fields are, in order, the flag for finished and cancelled purchases, publication from
    // and to, and update from; the end of the update range is left unset. The flag adds pc and pa
    // after af, and dates are written day first with leading zeros: 9 January 2024 becomes
    // 09.01.2024.
    PhraseFilters all{true, QDate(2024, 1, 9), QDate(2024, 3, 5), QDate(2023, 12, 31)};
    QCOMPARE(
        SearchUrl(Origin, u"a"_s, u"10"_s, all),
        Origin +
            u"/epz/order/extendedsearch/results.html?searchString=a&morphology=on&pageNumber=10"
            u"&sortDirection=false&recordsPerPage=_50&showLotsInfoHidden=false&fz44=on"
            u"&fz223=on&af=on&pc=on&pa=on&currencyId=-1&sortBy=UPDATE_DATE"
            u"&publishDateFrom=09.01.2024&publishDateTo=05.03.2024"
            u"&updateDateFrom=31.12.2023&updateDateTo="_s);
}

void TestHarvest::againstTheStandIn() {
    TPortalStub stub;
    const QString phrase = u"труба 25-мм"_s;
    // The price holds a no-break space, a plain space and the rouble sign as an entity; 1234567,89
    // is what must remain.
    stub.AddResult(phrase, u"/epz/order/notice/ea44/view/common-info.html?regNumber=1"_s,
                   u"1\u00A0234 567,89 &#8381;"_s);
    stub.AddResult(phrase, u"/epz/order/notice/zk44/view/common-info.html?regNumber=2"_s,
                   QString());
    // The same notice again with another price: the first price has to survive, which the PriceOf
    // check below shows.
    stub.AddResult(phrase, u"/epz/order/notice/ea44/view/common-info.html?regNumber=1"_s, u"9"_s);
    // Differs from the first link only in the case of the path and still counts as a repeat,
    // though its own spelling is what the log prints.
    stub.AddResult(phrase, u"/EPZ/order/notice/ea44/view/common-info.html?regNumber=1"_s, u"8"_s);
    stub.AddResult(phrase, u"https://elsewhere.example/notice?id=5"_s, u"5 000,00"_s);
    // Two entries a page spread the five results over three pages: two new ones, then two repeats,
    // then one new one. This gives the running counts 2, 2 and 3 in the log.
    QVERIFY(stub.Start(2));

    TRecordingHost host;
    TRunFetcher fetcher(host, StandInFetcherSettings(stub.DataDir(), stub.Origin()));
    fetcher.Setup();
    TNoticeUrls urls;
    TPriceList prices;
    QCOMPARE(Harvest(phrase, stub.Origin(), {true, QDate(), QDate(2024, 3, 5), QDate()}, host,
                     fetcher.Pages(), urls, prices),
             HarvestOutcome::Completed);

    const QString o = stub.Origin();
    const QString ea44 = o + u"/epz/order/notice/ea44/view/common-info.html?regNumber=1"_s;
    const QString zk44 = o + u"/epz/order/notice/zk44/view/common-info.html?regNumber=2"_s;
    QCOMPARE(
        host.Lines(),
        (QStringList{
            u"Ищем труба 25-мм, дата публикации от  до 05.03.2024, дата обновления от , "
            u"завершенные и отмененные закупки включены"_s,
            u"труба 25-мм: нашлось 5 записей"_s,
            u"На данный момент найдено заявок: 2"_s,
            u"труба 25-мм: загружаем страницу 2"_s,
            u"Повтор заявки "_s + ea44,
            u"Повтор заявки "_s + o + u"/EPZ/order/notice/ea44/view/common-info.html?regNumber=1"_s,
            u"На данный момент найдено заявок: 2"_s,
            u"труба 25-мм: загружаем страницу 3"_s,
            u"На данный момент найдено заявок: 3"_s,
            u"Поиск по фразе завершен, найдено 3 уникальных заявок."_s,
        }));
    QCOMPARE(urls.Urls(), (QStringList{ea44, zk44, u"https://elsewhere.example/notice?id=5"_s}));
    QCOMPARE(prices.PriceOf(ea44), u"1234567,89"_s);
    QCOMPARE(prices.PriceOf(zk44), QString());
    QCOMPARE(prices.PriceOf(u"https://elsewhere.example/notice?id=5"_s), u"5000,00"_s);
    // One line per unique notice, the one without a price included.
    QCOMPARE(prices.LineCount(), 3);

    const QString query =
        u"/epz/order/extendedsearch/results.html?searchString="
        u"%D1%82%D1%80%D1%83%D0%B1%D0%B0%2025%2D%D0%BC%D0%BC&morphology=on&pageNumber="_s;
    // The filters must be repeated unchanged on each page; only the page number in front of them
    // moves.
    const QString filters =
        u"&sortDirection=false&recordsPerPage=_50&showLotsInfoHidden=false&fz44=on"
        u"&fz223=on&af=on&pc=on&pa=on&currencyId=-1&sortBy=UPDATE_DATE"
        u"&publishDateFrom=&publishDateTo=05.03.2024&updateDateFrom=&updateDateTo="_s;
    const QList<RequestLogLine> requests = stub.RequestsSince(0, 3);
    QCOMPARE(requests.size(), 3);
    for (int page = 1; page <= 3; ++page)
        QCOMPARE(requests[page - 1].Target, query + QString::number(page) + filters);
}

void TestHarvest::pageShapes_data() {
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("urls");
    const QString s = u"x: "_s;
    // The portal's own statement that nothing was found is a normal end: Completed with no
    // notices, unlike the unrecognised page below.
    QTest::newRow("no results") << QStringList{u"<p>Поиск не дал результатов</p>"_s}
                                << QStringList{u"x: Поиск не дал результатов"_s} << QStringList();
    // Neither a total, nor an entry, nor the "no results" text: the layout does not fit the page,
    // which is given up, not taken for an empty search.
    QTest::newRow("no marker at all")
        << QStringList{u"<html></html>"_s}
        << QStringList{u"x: не найден нужный ответ сайта!"_s,
                       u"Страница результатов не распознана (разметка classic): "_s + Origin +
                           u"/epz/order/extendedsearch/results.html?searchString=x&morphology=on&"
                           u"pageNumber=1&sortDirection=false&recordsPerPage=_50&"
                           u"showLotsInfoHidden=false&fz44=on&fz223=on&af=on&currencyId=-1&"
                           u"sortBy=UPDATE_DATE&publishDateFrom=&publishDateTo=&updateDateFrom=&"
                           u"updateDateTo="_s}
        << QStringList();
    // The missing total is reported, but one readable entry is enough to treat the page as a
    // result page.
    QTest::newRow("entries without the total are still read")
        << QStringList{Entry(u"/a"_s)}
        << QStringList{u"x: не найден нужный ответ сайта!"_s,
                       u"На данный момент найдено заявок: 1"_s}
        << QStringList{Origin + u"/a"_s};
    // The number stands there without the word that closes it. Although an entry follows, no
    // notice is taken and no line is written, and the phrase still counts as completed.
    QTest::newRow("total without its end: nothing logged")
        << QStringList{u"<div class=\"search-results__total\">5</div>"_s + Entry(u"/a"_s)}
        << QStringList() << QStringList();
    // The first block has a link but not the number heading that marks the notice link, so /skip
    // is passed over and reading goes on with the next block. The total of 2 is not held against
    // the single notice found.
    QTest::newRow("entry without link anchor is skipped")
        << QStringList{Total(2) +
                       u"<div class=\"search-registry-entry-block\"><a href=\"/skip\">"_s +
                       Entry(u"/b"_s)}
        << QStringList{u"x: нашлось 2 записей"_s, u"На данный момент найдено заявок: 1"_s}
        << QStringList{Origin + u"/b"_s};
    // The paginator comes from the page: only a next page further on is followed, and a page
    // that fails in its repeat round ends the phrase with one error line.
    const QString toPage2 =
        u"page__link_active</li><li class=\"page\">goToPage(2)</li>"_s + NextMarker;
    QTest::newRow("next item without goToPage ends the phrase")
        << QStringList{Total(1) + Entry(u"/a"_s) +
                       u"<a class=\"page__link_active\">1</a></li><li class=\"page\">…</li>"_s +
                       NextMarker}
        << QStringList{u"x: нашлось 1 записей"_s, u"На данный момент найдено заявок: 1"_s}
        << QStringList{Origin + u"/a"_s};
    // Page 2 names page 1 as the next one. If that were followed, the two pages would lead to each
    // other for ever.
    QTest::newRow("paginator pointing back ends the phrase")
        << QStringList{Total(2) + Entry(u"/a"_s) + toPage2,
                       Total(2) + Entry(u"/b"_s) +
                           u"page__link_active</li><li class=\"page\">goToPage(1)</li>"_s +
                           NextMarker}
        << QStringList{u"x: нашлось 2 записей"_s, u"На данный момент найдено заявок: 1"_s,
                       u"x: загружаем страницу 2"_s, u"На данный момент найдено заявок: 2"_s}
        << QStringList{Origin + u"/a"_s, Origin + u"/b"_s};
    // The null string makes the first request for page 2 fail. The page is asked for once more,
    // and its notice then joins the list as usual.
    QTest::newRow("failed next page gets a repeat round")
        << QStringList{Total(1) + Entry(u"/a"_s) + toPage2, QString(), Total(1) + Entry(u"/b"_s)}
        << QStringList{u"x: нашлось 1 записей"_s, u"На данный момент найдено заявок: 1"_s,
                       u"x: загружаем страницу 2"_s, u"x: Повтор загрузки страницы 2"_s,
                       u"На данный момент найдено заявок: 2"_s}
        << QStringList{Origin + u"/a"_s, Origin + u"/b"_s};
    // Both requests for page 2 fail, so the fourth page in the list is never asked for; the notice
    // from page 1 is kept although the phrase is given up.
    QTest::newRow("failed again: the phrase is given up")
        << QStringList{Total(1) + Entry(u"/a"_s) + toPage2, QString(), QString(),
                       Total(1) + Entry(u"/b"_s)}
        << QStringList{u"x: нашлось 1 записей"_s, u"На данный момент найдено заявок: 1"_s,
                       u"x: загружаем страницу 2"_s, u"x: Повтор загрузки страницы 2"_s,
                       u"RESULT ERROR x: страница 2 результатов поиска не загружена, поиск по "
                       u"фразе прерван"_s}
        << QStringList{Origin + u"/a"_s};
}

void TestHarvest::pageShapes() {
    QFETCH(QStringList, pages);
    QFETCH(QStringList, log);
    QFETCH(QStringList, urls);
    TCannedPages canned(pages);
    TRecordingHost host;
    TNoticeUrls noticeUrls;
    TPriceList prices;
    // The expected outcome is read off the expected log. An error line also means that one canned
    // page is left over: in the last row three requests are made for four pages.
    const bool notLoaded = log.join(u'\n').contains(u"RESULT ERROR"_s);
    const bool givenUp = notLoaded || log.join(u'\n').contains(u"не распознана"_s);
    QCOMPARE(Harvest(u"x"_s, Origin, {}, host, canned, noticeUrls, prices),
             givenUp ? HarvestOutcome::GivenUp : HarvestOutcome::Completed);
    QStringList lines = host.Lines();
    qWarning("%s", qPrintable(lines.join(u'|')));
    lines.removeFirst(); // "Ищем ..."
    lines.removeLast();  // "Поиск по фразе завершен ..."
    QCOMPARE(lines, log);
    QCOMPARE(noticeUrls.Urls(), urls);
    // Nothing is asked for after the phrase ends: the canned pages left over stay unread.
    QCOMPARE(canned.Urls.size(), qsizetype(pages.size() - (notLoaded ? 1 : 0)));
}

void TestHarvest::failedFirstPageEndsTheHarvest() {
    TCannedPages canned({QString()});
    TRecordingHost host;
    TNoticeUrls noticeUrls;
    TPriceList prices;
    QCOMPARE(Harvest(u"x"_s, Origin, {}, host, canned, noticeUrls, prices),
             HarvestOutcome::GivenUp);
    QCOMPARE(host.Lines().last(), u"Поиск по фразе завершен, найдено 0 уникальных заявок."_s);
    // A first page that fails gets no repeat round, unlike page 2 in the rows above: one request,
    // and the closing line with a count of 0.
    QCOMPARE(canned.Urls.size(), 1);

    // A stop seen by the fetcher ends the harvest at once, without its end line.
    TCannedPages none({});
    host.Clear();
    QCOMPARE(Harvest(u"x"_s, Origin, {}, host, none, noticeUrls, prices), HarvestOutcome::Stopped);
    QCOMPARE(host.Lines().size(), 1);
}

void TestHarvest::pageCapLeavesTheRestOutOfReach_data() {
    QTest::addColumn<QString>("total"); // what each page shows before its entry
    QTest::addColumn<qint64>("outOfReach");
    // 5000 is the list ceiling itself: the search is not split, and 1000 pages list 1000.
    QTest::newRow("total shown") << Total(5000) << qint64(4000);
    // The portal names one more page: one notice at least lies beyond.
    QTest::newRow("no total") << QString() << qint64(1);
}

void TestHarvest::pageCapLeavesTheRestOutOfReach() {
    // A paginator that always names one more page: the phrase ends at the cap, says so, and what
    // the portal still holds counts as out of reach, as past the list ceiling.
    QFETCH(QString, total);
    QFETCH(qint64, outOfReach);
    QStringList pages;
    // One page more than the cap, each with its own link so that none counts as a repeat. If the
    // cap did not hold, the spare page would be fetched too and there would be 1001 requests.
    for (int page = 1; page <= TPaging::MaxPages + 1; ++page)
        pages << total + Entry(u"/n"_s + QString::number(page)) +
                     u"page__link_active</li><li class=\"page\">goToPage(%1)</li>"_s.arg(page + 1) +
                     NextMarker;
    TCannedPages canned(pages);
    TRecordingHost host;
    TNoticeUrls noticeUrls;
    TPriceList prices;
    // Starts at a value no count can have, so a harvest that leaves it unset fails the comparison.
    qint64 missing = -1;
    QCOMPARE(
        Harvest(u"x"_s, Origin, {}, host, canned, noticeUrls, prices, ClassicLayout(), &missing),
        HarvestOutcome::Completed);
    QCOMPARE(canned.Urls.size(), TPaging::MaxPages);
    QCOMPARE(noticeUrls.Count(), TPaging::MaxPages);
    QCOMPARE(missing, outOfReach);
    const QStringList lines = host.Lines();
    QCOMPARE(lines.mid(lines.size() - 4),
             (QStringList{u"На данный момент найдено заявок: 1000"_s,
                          u"Достигнут предел в 1000 страниц результатов, поиск по фразе завершён"_s,
                          u"x: %1 записей остаются вне выдачи"_s.arg(outOfReach),
                          u"Поиск по фразе завершен, найдено 1000 уникальных заявок."_s}));
}

// Both layouts are tried on one saved page and find ten notices each. The classic one gets neither
// prices nor facts from it, which is the expected result here and not an error.
void TestHarvest::realListPage_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("prices");
    QTest::addColumn<QStringList>("facts"); // the first entry's edition date and stage
    // The 2026 list writes its price tag with a style attribute and a literal rouble sign.
    QTest::newRow("classic") << u"classic"_s << QStringList(10, QString())
                             << QStringList{QString(), QString()};
    QTest::newRow("2026") << u"2026"_s
                          << QStringList{u"262512,00"_s, u"60000,00"_s,  u"106236,00"_s,
                                         u"211904,00"_s, u"975398,60"_s, u"7242558,45"_s,
                                         u"99000,00"_s,  u"16583,30"_s,  u"85888,50"_s,
                                         u"88116,50"_s}
                          << QStringList{u"2026-08-05"_s, u"Определение поставщика завершено"_s};
}

void TestHarvest::realListPage() {
    QFETCH(QString, layout);
    QFETCH(QStringList, prices);
    QFETCH(QStringList, facts);
    const TLayoutLoad load = LoadLayout(layout);
    // A failed load shows as a null Layout with a text in Error; the pointer is followed below, so
    // it is checked first.
    QVERIFY2(load.Layout, qPrintable(load.Error));
    const QString portal = u"https://zakupki.gov.ru"_s;
    // Only one page is supplied. Completed therefore means that no second one was asked for, as
    // that request would have been answered with Stopped.
    TCannedPages canned(
        {QString::fromUtf8(Fixture(u"real-2026/igorvolk-eis-list-44-2026.html"_s))});
    TRecordingHost host;
    TNoticeUrls noticeUrls;
    TPriceList list;
    // A search without dates finds far more than the portal lists: the rest is out of reach.
    qint64 outOfReach = 0;
    QCOMPARE(Harvest(u"x"_s, portal, {}, host, canned, noticeUrls, list, *load.Layout, &outOfReach),
             HarvestOutcome::Completed);
    // The page speaks of more than 27 000 000 records, and that round number is taken as the
    // total. All but the 5000 the portal lists count as out of reach, which gives 26995000; the
    // ten entries actually read play no part in it.
    QCOMPARE(outOfReach, 27000000 - 5000);
    QStringList lines = host.Lines();
    lines.removeFirst();
    QCOMPARE(lines, (QStringList{u"x: нашлось более 27 000 000 записей"_s,
                                 u"x: портал показывает не больше 5000 из 27000000 записей (дата "
                                 u"публикации не задана, поиск не делится по датам), 26995000 "
                                 u"записей остаются вне выдачи"_s,
                                 u"На данный момент найдено заявок: 10"_s,
                                 u"Поиск по фразе завершен, найдено 10 уникальных заявок."_s}));
    QCOMPARE(noticeUrls.Count(), 10);
    QStringList actual;
    // The URLs come in the order found, so the prices line up with the expected list by position.
    for (const QString &url : noticeUrls.Urls()) {
        QVERIFY2(url.startsWith(portal + u"/epz/order/notice/"_s), qPrintable(url));
        actual << list.PriceOf(url);
    }
    QCOMPARE(actual, prices);
    const ListEntryFacts first = noticeUrls.FactsOf(noticeUrls.Urls().first());
    QCOMPARE((QStringList{first.Updated, first.Status}), facts);
}

QTEST_GUILESS_MAIN(TestHarvest)
#include "tst_harvest.moc"
