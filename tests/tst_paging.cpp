// Where a phrase's result pages end, whatever the paginator of the portal's page says.
#include "scraper/search/paging.h"

#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

// Drives TPaging by hand with made-up next-page strings, so no page is loaded. Qt Test runs
// pagesFetched() once for each row that pagesFetched_data() adds.
class TestPaging : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void pagesFetched_data();
    void pagesFetched();
    void repeatRound();
};

void TestPaging::pagesFetched_data() {
    QTest::addColumn<QStringList>("next"); // what each loaded page names as the next one
    QTest::addColumn<QList<int>>("pages"); // the pages fetched
    QTest::newRow("to the last page")
        << QStringList{u"2"_s, u"3"_s, QString()} << QList<int>{1, 2, 3};
    // Page 2 names page 1, which is refused there. Had it been accepted, the third entry would put
    // another page in the list.
    QTest::newRow("back to the first page")
        << QStringList{u"2"_s, u"1"_s, u"2"_s} << QList<int>{1, 2};
    QTest::newRow("the same page again") << QStringList{u"2"_s, u"2"_s} << QList<int>{1, 2};
    QTest::newRow("no number") << QStringList{QString()} << QList<int>{1};
    QTest::newRow("not a number") << QStringList{u"2"_s, u"3)"_s} << QList<int>{1, 2};
    QTest::newRow("negative") << QStringList{u"-3"_s} << QList<int>{1};
    // Gaps are allowed: "5" moves from page 1 straight to 5, and the empty string then ends the
    // phrase.
    QTest::newRow("ahead by more than one") << QStringList{u"5"_s, QString()} << QList<int>{1, 5};
    QTest::newRow("blanks around") << QStringList{u" 2\n"_s, QString()} << QList<int>{1, 2};
    QStringList endless;
    QList<int> capped;
    // The names run from 2 to 1006 and each is one ahead, so nothing but the cap can end this row.
    for (int page = 1; page <= 1005; ++page) {
        endless << QString::number(page + 1);
        if (page <= TPaging::MaxPages)
            capped << page;
    }
    QTest::newRow("1,000 pages at most") << endless << capped;
}

void TestPaging::pagesFetched() {
    QFETCH(QStringList, next);
    QFETCH(QList<int>, pages);
    TPaging paging;
    QList<int> fetched;
    for (const QString &number : next) {
        // Noted before Advance() is asked, so page 1 is in every result and the page whose next is
        // refused still counts.
        fetched << paging.Page();
        if (!paging.Advance(number))
            break;
    }
    QCOMPARE(fetched, pages);
}

void TestPaging::repeatRound() {
    TPaging first;
    QVERIFY2(!first.RetryAfterFailure(), "the first page gets no second round");

    TPaging later;
    QVERIFY(later.Advance(u"2"_s));
    QVERIFY(later.RetryAfterFailure());
    QVERIFY2(!later.RetryAfterFailure(), "one repeat round, then the phrase is given up");

    // A page that loads in its repeat round leaves the next page its own round.
    TPaging recovered;
    QVERIFY(recovered.Advance(u"2"_s));
    QVERIFY(recovered.RetryAfterFailure());
    QVERIFY(recovered.Advance(u"3"_s));
    QVERIFY(recovered.RetryAfterFailure());
    // A repeat round stays on the page that failed.
    QCOMPARE(recovered.Page(), 3);
}

QTEST_APPLESS_MAIN(TestPaging)
#include "tst_paging.moc"
