#include "scraper/notices/cleaning.h"
#include "scraper/notices/dispatch.h"
#include "scraper/phrase.h"

#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<foltrin::NoticeKind>)

namespace {
const QString Origin = u"https://127.0.0.1:8443"_s;
}

class TestDispatch : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void kindOfUrl_data();
    void kindOfUrl();
    void cleaning_data();
    void cleaning();
    void title_data();
    void title();
    void outcomes();
};

void TestDispatch::kindOfUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<std::optional<NoticeKind>>("kind");
    const QString base = Origin;
    const std::pair<const char16_t *, NoticeKind> paths[] = {
        {u"/epz/order/notice/zk44/", NoticeKind::zk44},
        {u"/epz/order/notice/ea44/", NoticeKind::ea44},
        {u"/epz/order/notice/ea20/", NoticeKind::ea20},
        {u"/epz/order/notice/ok20/", NoticeKind::ok20},
        {u"/epz/order/notice/zk20/", NoticeKind::zk20},
        {u"/223/purchase/public/purchase/", NoticeKind::purchase223},
        {u"/epz/order/notice/notice223/", NoticeKind::notice223},
        {u"/epz/order/notice/zk504/", NoticeKind::zk504},
        {u"/epz/order/notice/zp504/", NoticeKind::zp504},
        {u"/epz/order/notice/inm111/", NoticeKind::inm111},
    };
    for (const auto &[path, kind] : paths) {
        const QString url =
            base + QString::fromUtf16(path) + u"view/common-info.html?regNumber=1"_s;
        QTest::newRow(qPrintable(url)) << url << std::optional<NoticeKind>(kind);
    }
    QTest::newRow("other host") << u"https://127.0.0.2:8443/epz/order/notice/ea44/x"_s
                                << std::optional<NoticeKind>();
    QTest::newRow("other port") << u"https://127.0.0.1:9443/epz/order/notice/ea44/x"_s
                                << std::optional<NoticeKind>();
    QTest::newRow("path in other case")
        << base + u"/epz/order/notice/EA44/x"_s << std::optional<NoticeKind>();
    QTest::newRow("path without trailing slash")
        << base + u"/epz/order/notice/ea44"_s << std::optional<NoticeKind>();
    QTest::newRow("unknown kind") << base + u"/epz/order/notice/ep44/x"_s
                                  << std::optional<NoticeKind>();
    QTest::newRow("empty") << QString() << std::optional<NoticeKind>();
}

void TestDispatch::kindOfUrl() {
    QFETCH(QString, url);
    QFETCH(std::optional<NoticeKind>, kind);
    QCOMPARE(NoticeKindOfUrl(url, Origin), kind);
}

void TestDispatch::cleaning_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("decode entity") << u"decode"_s << u"&#034;A&#034;&#34;"_s << u"\"A\"&#34;"_s;
    QTest::newRow("strip breaks joins") << u"strip"_s << u"a\r\nb\nc\rd"_s << u"abcd"_s;
    QTest::newRow("double") << u"double"_s << u"\"a\"\""_s << u"\"\"a\"\"\"\""_s;
    QTest::newRow("apostrophes") << u"apos"_s << u"\"a\""_s << u"'a'"_s;
    QTest::newRow("collapse: none, untrimmed") << u"collapse"_s << u" a b "_s << u" a b "_s;
    QTest::newRow("collapse: pair, trimmed") << u"collapse"_s << u" a  b "_s << u"a b"_s;
    QTest::newRow("collapse: three blanks") << u"collapse"_s << u"a   b"_s << u"a b"_s;
    QTest::newRow("collapse: tabs are not blanks")
        << u"collapse"_s << u"\ta\t\tb  "_s << u"a\t\tb"_s;
    QTest::newRow("collapse: only blanks") << u"collapse"_s << u"    "_s << QString();
    QTest::newRow("code: 36 characters")
        << u"code"_s << u"232770123456789012345678901234567890"_s << u"7701234567\\890123456"_s;
    QTest::newRow("code: 12 characters") << u"code"_s << u"123456789012"_s << u"456789012\\"_s;
    QTest::newRow("code: empty") << u"code"_s << QString() << u"\\"_s;
    QTest::newRow("code: 2 characters") << u"code"_s << u"12"_s << u"\\"_s;
}

void TestDispatch::cleaning() {
    QFETCH(QString, step);
    QFETCH(QString, in);
    QFETCH(QString, out);
    const QHash<QString, QString (*)(const QString &)> steps{
        {u"decode"_s, DecodeQuoteEntity}, {u"strip"_s, StripLineBreaks},
        {u"double"_s, DoubleQuotes},      {u"apos"_s, QuotesToApostrophes},
        {u"collapse"_s, CollapseBlanks},  {u"code"_s, SplitPurchaseCode},
    };
    QCOMPARE(steps.value(step)(in), out);
}

void TestDispatch::title_data() {
    QTest::addColumn<NoticeKind>("kind");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    QTest::newRow("zk44") << NoticeKind::zk44 << u"<b id=\"notice_orderName\">Бумага</b>"_s
                          << u"Бумага"_s;
    QTest::newRow("ea44 second marker >")
        << NoticeKind::ea44 << u"<span>Объект закупки</span><span class=\"v\">Ведро</span>"_s
        << u"<span class=\"\"v\"\">Ведро"_s;
    QTest::newRow("ea20 content marker")
        << NoticeKind::ea20 << u"Объект закупки</h2><div class=\"x\"><p content\">Мел</p>"_s
        << u"Мел"_s;
    QTest::newRow("notice223 body-value")
        << NoticeKind::notice223 << u"Объект закупки</div><div class=\"body-value\">Лёд</div>"_s
        << u"Лёд"_s;
    QTest::newRow("purchase223 trimmed first")
        << NoticeKind::purchase223 << u"<td>Наименование закупки</td><td>  Лом </td>"_s << u"Лом"_s;
    QTest::newRow("other kinds not trimmed")
        << NoticeKind::ea44 << u"Объект закупки</span><span> Лом</span>"_s << u"<span> Лом"_s;
    QTest::newRow("&#034; doubled")
        << NoticeKind::zk44 << u"id=\"notice_orderName\">ООО &#034;Р&#034;</b>"_s
        << u"ООО \"\"Р\"\""_s;
    QTest::newRow("line break joins words")
        << NoticeKind::zk44 << u"id=\"notice_orderName\">Бума\r\nга</b>"_s << u"Бумага"_s;
    QTest::newRow("leading blank kept without pair")
        << NoticeKind::zk44 << u"id=\"notice_orderName\"> a b</b>"_s << u" a b"_s;
    QTest::newRow("pair of blanks: trimmed")
        << NoticeKind::zk44 << u"id=\"notice_orderName\"> a  b</b>"_s << u"a b"_s;
    QTest::newRow("no start marker") << NoticeKind::ea44 << u"<html></html>"_s << QString();
}

void TestDispatch::title() {
    QFETCH(NoticeKind, kind);
    QFETCH(QString, page);
    QFETCH(QString, title);
    QCOMPARE(ExtractNoticeTitle(kind, page), title);
}

void TestDispatch::outcomes() {
    QList<NoticeRecord> rows;
    NoticeContext context{Origin, {}, [&rows](const NoticeRecord &r) { rows << r; }};
    const ParsedPhrase phrase = ParsePhrase(u"Бумага-офисная"_s);
    const QString zk44 = Origin + u"/epz/order/notice/zk44/view/common-info.html?regNumber=7"_s;

    // Rejected on the filter title, which has passed HtmlToText.
    NoticeOutcome o =
        ProcessNoticePage(zk44, u"id=\"notice_orderName\">Бумага <i>ОФИСНАЯ</i>&nbsp;А4</b>"_s,
                          phrase.PlusWords, phrase.MinusWords, context);
    QCOMPARE(o.Outcome, NoticeOutcome::TitleRejected);
    QCOMPARE(o.FilterTitle, u"Бумага ОФИСНАЯ"_s);
    QVERIFY(rows.isEmpty());

    o = ProcessNoticePage(zk44, u"id=\"notice_orderName\">Бумага &laquo;Снегурочка&raquo;</"_s,
                          phrase.PlusWords, phrase.MinusWords, context);
    QCOMPARE(o.Outcome, NoticeOutcome::RowWritten);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].Values[0], u"44"_s);
    QCOMPARE(rows[0].Values[11], zk44);

    // No title marker: the empty title passes and the handler still writes its row.
    o = ProcessNoticePage(zk44, QString(), phrase.PlusWords, phrase.MinusWords, context);
    QCOMPARE(o.Outcome, NoticeOutcome::RowWritten);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1].Values[8], u"\\"_s);

    // No kind: the filter sees an empty title, then there is no handler.
    o = ProcessNoticePage(u"https://elsewhere/epz/order/notice/zk44/1"_s,
                          u"id=\"notice_orderName\">офисная</b>"_s, phrase.PlusWords,
                          phrase.MinusWords, context);
    QCOMPARE(o.Outcome, NoticeOutcome::NoHandler);
    QCOMPARE(o.FilterTitle, QString());
    QCOMPARE(rows.size(), 2);
}

QTEST_APPLESS_MAIN(TestDispatch)
#include "tst_dispatch.moc"
