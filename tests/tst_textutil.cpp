/*
 * Pins down the exact results of the string helpers, odd-looking ones included. Each slot whose
 * name ends in _data fills a table, and the slot it is named after takes the rows one by one and
 * passes them to a single helper. Two slots work without a table: one feeds in broken characters
 * and a text of four million characters, the other compares FindText with QString::indexOf on
 * generated pages. The slots share no state, so they can run in any order.
 */
#include "scraper/common/textutil.h"

#include <QRandomGenerator>
#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

class TestTextUtil : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void extractBetween_data();
    void extractBetween();
    void htmlToText_data();
    void htmlToText();
    void replaceAll_data();
    void replaceAll();
    void trim_data();
    void trim();
    void urlAuthority_data();
    void urlAuthority();
    void badInputKeepsItsShape();
    void findTextAgreesWithIndexOf();
};

void TestTextUtil::extractBetween_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("expected");
    const QString row = u"<tr><td>Реестровый номер извещения</td><td>0123</td></tr>"_s;
    // The <td> before the label is already behind the search, so the next one found opens the
    // value cell, and the text up to the following </td> is 0123.
    QTest::newRow("label, value cell")
        << row << u"Реестровый номер извещения"_s << u"<td>"_s << u"</td>"_s << u"0123"_s;
    QTest::newRow("start absent, others present")
        << u"<td>x</td>"_s << u"Номер"_s << u"<td>"_s << u"</td>"_s << QString();
    // The markers must follow one another. The only <td> stands before Номер, so the </td> after
    // it does not help.
    QTest::newRow("second only before start")
        << u"<td>a</td> Номер b</td>"_s << u"Номер"_s << u"<td>"_s << u"</td>"_s << QString();
    // An empty second marker is skipped and the value starts right after the first. An end marker
    // that is given but not found yields nothing, whereas an empty one takes the rest of the text.
    QTest::newRow("end missing") << u"Номер 42"_s << u"Номер"_s << QString() << u"</td>"_s
                                 << QString();
    QTest::newRow("empty end: rest of text")
        << u"Значки - медали|кубки"_s << u"-"_s << QString() << QString() << u" медали|кубки"_s;
    QTest::newRow("empty end, anchor ends text")
        << u"Значки -"_s << u"-"_s << QString() << QString() << QString();
    // A value that is found but empty compares equal to one that is not found, so the result alone
    // does not tell the two apart.
    QTest::newRow("end right after anchor")
        << u"a<td></td>"_s << u"a"_s << u"<td>"_s << u"</td>"_s << QString();
    QTest::newRow("start twice: first counts")
        << u"N:1; N:2;"_s << u"N:"_s << QString() << u";"_s << u"1"_s;
    // The search for bc starts at index 3, behind the first abc. The bc at 1 is passed over, the
    // one at 4 ends the value, and "a" is left.
    QTest::newRow("end marker overlapping start is not reused")
        << u"abcabc"_s << u"abc"_s << QString() << u"bc"_s << u"a"_s;
    QTest::newRow("marker at very end") << u"xyz<"_s << u"<"_s << QString() << u">"_s << QString();
    QTest::newRow("empty text") << QString() << u"a"_s << QString() << QString() << QString();
    // An empty start gives nothing at all, unlike an empty second marker, which is only left out
    // of the search.
    QTest::newRow("empty start") << u"abc"_s << QString() << QString() << QString() << QString();
    QTest::newRow("case-sensitive")
        << u"Номер 1<"_s << u"номер"_s << QString() << u"<"_s << QString();
}

void TestTextUtil::extractBetween() {
    QFETCH(QString, text);
    QFETCH(QString, start);
    QFETCH(QString, second);
    QFETCH(QString, end);
    QFETCH(QString, expected);
    QCOMPARE(ExtractBetween(text, start, second, end), expected);
}

void TestTextUtil::htmlToText_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");
    // Entities must be decoded before the leftover semicolons become commas; in the other order
    // none of these would be recognised and each would leave a comma behind.
    QTest::newRow("all listed entities")
        << u"&nbsp;&bull;&times;&quot;&mdash;&ndash;&laquo;&raquo;&#039;"_s << u" -x\"--\"\"'"_s;
    QTest::newRow("&amp; stays, its semicolon becomes a comma") << u"A &amp; B"_s << u"A &amp, B"_s;
    QTest::newRow("&#034; is not decoded here") << u"&#034;x&#034;"_s << u"&#034,x&#034,"_s;
    // Entities are decoded before tags are removed, so the < made from &lt; opens a tag. No >
    // follows, and everything after "x " goes with it.
    QTest::newRow("escaped < starts a tag to the end") << u"x &lt; y"_s << u"x "_s;
    QTest::newRow("escaped tag is removed") << u"a &lt;b&gt; c"_s << u"a  c"_s;
    // Only the exact lower-case <br> leaves a blank. The others are dropped like any tag, with
    // nothing in their place, so the words on both sides run together.
    QTest::newRow("<br> is a blank, other spellings vanish")
        << u"a<br>b<br/>c<BR>d"_s << u"a bcd"_s;
    QTest::newRow("CR deleted, LF kept") << u"a\r\nb"_s << u"a\nb"_s;
    // Comments get no treatment of their own: the tag ends at the first >, and the rest of the
    // comment stays as text.
    QTest::newRow("comment with > inside") << u"a<!-- x > y -->b"_s << u"a y -->b"_s;
    QTest::newRow("never trims") << u"  <b>ok</b> "_s << u"  ok "_s;
    QTest::newRow("&nbsp; is a plain blank, U+00A0 stays") << u"&nbsp;\u00A01"_s << u" \u00A01"_s;
    QTest::newRow("semicolons in plain text") << u"a;b;c"_s << u"a,b,c"_s;
    QTest::newRow("unterminated tag at end") << u"text<span class="_s << u"text"_s;
    QTest::newRow("lone >") << u"a > b"_s << u"a > b"_s;
    QTest::newRow("entities are case-sensitive") << u"&NBSP;x"_s << u"&NBSP,x"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestTextUtil::htmlToText() {
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QCOMPARE(HtmlToText(html), expected);
}

void TestTextUtil::replaceAll_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");
    // One pass from left to right, without a second look at the result: four blanks are two pairs
    // and become two blanks, three are a pair and a single one and also become two.
    QTest::newRow("four blanks to two") << u"a    b"_s << u"  "_s << u" "_s << u"a  b"_s;
    QTest::newRow("three blanks to two") << u"a   b"_s << u"  "_s << u" "_s << u"a  b"_s;
    QTest::newRow("delete") << u"1&#8381;2&#8381;"_s << u"&#8381;"_s << QString() << u"12"_s;
    QTest::newRow("replacement not searched again") << u"aa"_s << u"a"_s << u"aa"_s << u"aaaa"_s;
    // QString::replace would put an x around every character here; this helper returns the text
    // unchanged.
    QTest::newRow("empty pattern") << u"abc"_s << QString() << u"x"_s << u"abc"_s;
    QTest::newRow("case-sensitive") << u"Aa"_s << u"a"_s << u"b"_s << u"Ab"_s;
    QTest::newRow("pattern at both ends") << u";x;"_s << u";"_s << u","_s << u",x,"_s;
}

void TestTextUtil::replaceAll() {
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QCOMPARE(ReplaceAll(text, pattern, replacement), expected);
}

void TestTextUtil::trim_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("controls and blanks") << u"\t\r\n x y \x01\x1f"_s << u"x y"_s;
    // QString::trimmed would remove U+00A0 as white space, so it cannot simply take the place of
    // Trim.
    QTest::newRow("no-break space stays") << u"\u00A0x\u00A0"_s << u"\u00A0x\u00A0"_s;
    QTest::newRow("only blanks") << u" \t\r\n"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestTextUtil::trim() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Trim(text), expected);
}

void TestTextUtil::urlAuthority_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<QString>("authority");
    QTest::newRow("host and port")
        << u"https://zakupki.example.ru:8443"_s << qsizetype(8) << u"zakupki.example.ru:8443"_s;
    // The first slash ends the span, so the @ in the path plays no part. The account before the
    // host stays inside, and a caller that wants the bare host has to cut it off.
    QTest::newRow("account kept, path cut") << u"https://u:p@h/a@b"_s << qsizetype(8) << u"u:p@h"_s;
    QTest::newRow("query right after the host") << u"http://h?x=/y"_s << qsizetype(7) << u"h"_s;
    QTest::newRow("fragment right after the host") << u"https://h#/y"_s << qsizetype(8) << u"h"_s;
    QTest::newRow("letter case as written") << u"https://HoSt/"_s << qsizetype(8) << u"HoSt"_s;
    QTest::newRow("no scheme") << u"host:1/path"_s << qsizetype(0) << u"host:1"_s;
    QTest::newRow("scheme only") << u"https://"_s << qsizetype(8) << QString();
    QTest::newRow("empty") << QString() << qsizetype(0) << QString();
}

void TestTextUtil::urlAuthority() {
    QFETCH(QString, url);
    QFETCH(qsizetype, from);
    QFETCH(QString, authority);
    const TextSpan span = UrlAuthority(url);
    QCOMPARE(span.From, from);
    QCOMPARE(url.mid(span.From, span.To - span.From), authority);
}

void TestTextUtil::badInputKeepsItsShape() {
    // Lone surrogates and U+FFFD are ordinary characters to the helpers.
    const QString odd = QString(QChar(0xD800)) + u"<b>\uFFFD</b>"_s + QChar(0xDC00);
    QCOMPARE(HtmlToText(odd), QString(QChar(0xD800)) + u"\uFFFD"_s + QChar(0xDC00));
    QCOMPARE(ExtractBetween(odd, u"<b>"_s, QString(), u"</b>"_s), u"\uFFFD"_s);

    // A few megabytes of unterminated tags and semicolons.
    const QString big = u"x<y;"_s.repeated(1 << 20);
    QCOMPARE(HtmlToText(big), u"x"_s);
    // Each group of four characters, x<y; loses its semicolon, so three quarters of the size
    // remain.
    QCOMPARE(ReplaceAll(big, u";"_s, QString()).size(), big.size() / 4 * 3);
}

void TestTextUtil::findTextAgreesWithIndexOf() {
    // Pages of markup and Russian text; markers cut from them, so that most are found, some more
    // than once, some right at the page's end, and a few changed so that they are not; searched
    // from everywhere.
    const QString pieces[] = {u"<div class=\"section__info\">"_s,
                              u"Объект закупки</"_s,
                              u"оооо"_s,
                              u"Размещение осуществляет</span>"_s,
                              u"«ООО»"_s,
                              u"> <"_s,
                              u"цена контракта</h2>"_s,
                              u"12 345,67"_s};
    // The fixed seed gives the same pages and markers on each run, so a failure can be repeated.
    QRandomGenerator random(20261216);
    for (int page = 0; page < 40; ++page) {
        QString text;
        while (text.size() < 2000)
            text += pieces[random.bounded(int(std::size(pieces)))];
        for (int i = 0; i < 60; ++i) {
            // Every sixth marker starts among the last 40 characters, where mid() often cuts it
            // short and it then reaches exactly to the end of the page.
            const qsizetype at =
                i % 6 == 0 ? text.size() - 1 - random.bounded(40) : random.bounded(text.size());
            QString marker = text.mid(at, 1 + random.bounded(40));
            // None of the pieces contains ж, so a marker with one is absent from the page and both
            // searches must return -1.
            if (i % 5 == 0)
                marker[random.bounded(marker.size())] = u'ж';
            // Ranges from 0 to size + 1, so a search that starts at the end, or one past it, is
            // compared as well.
            const qsizetype from = random.bounded(text.size() + 2);
            QCOMPARE(FindText(text, marker, from), text.indexOf(marker, from));
            QCOMPARE(FindText(text, marker), text.indexOf(marker));
        }
    }
    // In these two cases FindText parts from indexOf, which would find an empty marker at 0 and,
    // counting -1 from the end, would find the c at 2.
    QCOMPARE(FindText(u"abc"_s, QString()), -1);
    QCOMPARE(FindText(u"abc"_s, u"c"_s, -1), -1);
}

QTEST_APPLESS_MAIN(TestTextUtil)
#include "tst_textutil.moc"
