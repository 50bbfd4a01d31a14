// Layout files: the built-in layouts, the choice by name or path, overrides on a built-in base
// and the errors a broken file gives.
#include "scraper/notices/layout.h"
#include "scraper/notices/noticereader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

namespace {
// Prefix of the URLs built below and the origin handed to the readers, so both agree on which
// links belong to the portal.
const QString Origin = u"https://127.0.0.1:8443"_s;

// A missing fixture ends the whole run through qFatal: QVERIFY leaves by a bare return, which a
// function returning a value cannot use. FIXTURES_DIR has to be a string literal for the
// concatenation to compile.
QString Fixture(const QString &name) {
    QFile f(QStringLiteral(FIXTURES_DIR "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

// Keeps the layout's own order and any duplicates, so a comparison with an expected list checks
// order and count as well as the names.
QStringList KindNames(const TLayout &layout) {
    QStringList names;
    for (const TNoticeKind &kind : layout.Kinds)
        names << kind.Name;
    return names;
}

// Picks the kind with the given layout's own reader and reads the page by it, so two layouts can
// be compared on one URL and page. The price list is empty, so no price can come from there.
NoticeRecord RowOf(const TLayout &layout, const QString &url, const QString &page) {
    const TNoticeReader reader(layout, Origin);
    const TNoticeKind *kind = reader.KindOf(url, page);
    if (!kind)
        qFatal("no kind for %s", qPrintable(url));
    return reader.Read(*kind, url, page, TPriceList());
}
} // namespace

// A slot with a _data partner runs once for each row that partner adds, and the rows share one
// test object and its folder.
class TestLayout : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void builtIns();
    void choices_data();
    void choices();
    void brokenFile_data();
    void brokenFile();
    void overrideChangesOneColumn();
    void classicPagesUnder2026_data();
    void classicPagesUnder2026();

  private:
    QTemporaryDir m_dir;
    // Returns the full path for LoadLayout. The file object is destroyed on return, which flushes
    // and closes the file before the caller loads it. WriteOnly truncates, so a name used again,
    // as broken.json is for each row, holds only the latest text.
    QString Write(const QString &name, const QByteArray &text) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
};

void TestLayout::builtIns() {
    const QStringList classicKinds{u"zk44"_s,  u"ea44"_s,        u"ea20"_s,      u"ok20"_s,
                                   u"zk20"_s,  u"purchase223"_s, u"notice223"_s, u"zk504"_s,
                                   u"zp504"_s, u"inm111"_s};
    // Layout is tested before it is dereferenced; on failure QVERIFY2 leaves the test and prints
    // the loader's own message.
    const TLayoutLoad classic = LoadLayout(u"classic"_s);
    QVERIFY2(classic.Layout, qPrintable(classic.Error));
    QCOMPARE(classic.Layout->Name, u"classic"_s);
    QCOMPARE(KindNames(*classic.Layout), classicKinds);
    // The rouble sign is expected as the character reference found in page source, not as the
    // decoded character.
    QCOMPARE(classic.Layout->PriceRemove, QStringList{u"&#8381;"_s});
    QCOMPARE(classic.Layout->Search.Price.Start, u"price-block__value\">"_s);

    const TLayoutLoad y2026 = LoadLayout(u"2026"_s);
    QVERIFY2(y2026.Layout, qPrintable(y2026.Error));
    QCOMPARE(y2026.Layout->Name, u"2026"_s);
    // Today's portal is what a new user gets.
    QCOMPARE(LoadLayout(QString()).Layout->Name, u"2026"_s);
    // The kinds of classic come first in their old order and ezt20 is appended, eleven names in
    // all.
    QCOMPARE(KindNames(*y2026.Layout), classicKinds + QStringList{u"ezt20"_s});
    // Where no 2026 page shows a marker, the classic one stays.
    QCOMPARE(y2026.Layout->Search.NextPage, classic.Layout->Search.NextPage);
    QCOMPARE(y2026.Layout->KindNamed(u"zk44"_s)->Table[NoticeColumn::Price].Cut.Start,
             classic.Layout->KindNamed(u"zk44"_s)->Table[NoticeColumn::Price].Cut.Start);
    // The kinds that share a table keep their own overrides of it.
    QCOMPARE(y2026.Layout->KindNamed(u"ezt20"_s)->Table[NoticeColumn::Deadline].Cut.Start,
             u"Дата и время окончания срока подачи заявок</span>"_s);
    // The two markers begin alike, but ezt20's ends with the closing tag while ea44's goes on with
    // two more words. If an override leaked through the shared table, one of these two comparisons
    // would fail.
    QCOMPARE(y2026.Layout->KindNamed(u"ea44"_s)->Table[NoticeColumn::Deadline].Cut.Start,
             u"Дата и время окончания срока подачи заявок на участие"_s);
}

// The error column holds a fragment to be found anywhere in the message. Only the "unknown name"
// row spells the whole sentence out; the others pin the quoted choice and the refusal.
void TestLayout::choices_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("error"); // empty: loads
    QTest::newRow("empty is 2026") << QString() << QString();
    QTest::newRow("2026") << u"2026"_s << QString();
    QTest::newRow("unknown name")
        << u"2025"_s
        << u"Разметка страниц \"2025\" не найдена: нет такой встроенной разметки и нет такого "
           "файла. Возможны: classic, 2026 или путь к файлу разметки"_s;
    // Built-in names are matched with case, so this one is taken for a path and refused as a
    // missing file would be.
    QTest::newRow("name in other case") << u"Classic"_s << u"\"Classic\" не найдена"_s;
    QTest::newRow("missing file") << u"/nonexistent/my.json"_s
                                  << u"\"/nonexistent/my.json\" не найдена"_s;
    // The path exists but is not a file, so existence alone must not be enough to accept a choice.
    QTest::newRow("folder") << u"/tmp"_s << u"\"/tmp\" не найдена"_s;
}

// A load gives either a layout with an empty error or no layout with an error, never both. Each
// refusal must also list the built-in names.
void TestLayout::choices() {
    QFETCH(QString, choice);
    QFETCH(QString, error);
    const TLayoutLoad load = LoadLayout(choice);
    if (error.isEmpty()) {
        QVERIFY2(load.Layout, qPrintable(load.Error));
        QVERIFY(load.Error.isEmpty());
    } else {
        QVERIFY(!load.Layout);
        QVERIFY2(load.Error.contains(error), qPrintable(load.Error));
        QVERIFY2(load.Error.contains(u"classic, 2026"_s), qPrintable(load.Error));
    }
}

// Each error is the start of what follows the file name, so a row may stop early, as those ending
// in "возможны: " do before the list of choices. Places inside the file are given as a key path:
// kinds by name, as in kinds[ea20], and list items by index from zero.
void TestLayout::brokenFile_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // after "Разметка страниц <file>: "
    // The stray brace stands after the line break, so the expected line number is 2, counted from
    // 1.
    QTest::newRow("not JSON") << QByteArray("{\"base\": \"classic\",\n\"kinds\": [}")
                              << u"строка 2: ошибка JSON: "_s;
    QTest::newRow("not an object") << QByteArray("[]") << u"ожидается объект JSON"_s;
    QTest::newRow("unknown base") << QByteArray(R"({"base": "2019"})")
                                  << u"base: неизвестная встроенная разметка \"2019\"; возможны: "
                                     "classic, 2026"_s;
    // Without a base there is nothing to fill the gaps, so a missing section is an error. With a
    // base, the other rows leave out whole sections and get past this check.
    QTest::newRow("no base, incomplete")
        << QByteArray(R"({"kinds": []})") << u"search: нет ключа"_s;
    // An unknown key is refused rather than skipped; otherwise a misspelt override would silently
    // leave the base marker in force.
    QTest::newRow("misspelt key") << QByteArray(
                                         R"({"base": "classic", "search": {"nextPges": "x"}})")
                                  << u"search.nextPges: неизвестный ключ"_s;
    QTest::newRow("empty marker") << QByteArray(
                                         R"({"base": "classic", "search": {"entryStart": ""}})")
                                  << u"search.entryStart: пустой маркер"_s;
    QTest::newRow("marker not text")
        << QByteArray(R"({"base": "classic", "kinds": [{"kind": "ea20", "title": {"end": 5}}]})")
        << u"kinds[ea20].title.end: ожидается текст"_s;
    // "price" is a valid step and passes, so the error points at the second item, steps[1].
    QTest::newRow("unknown step")
        << QByteArray(R"({"base": "2026", "kinds": [{"kind": "ea20", "columns":
                         {"price": {"steps": ["price", "htm"]}}}]})")
        << u"kinds[ea20].columns.price.steps[1]: неизвестный шаг \"htm\"; возможны: "_s;
    QTest::newRow("unknown source")
        << QByteArray(R"({"base": "classic", "tables": {"card": {"columns":
                         {"phone": {"from": "pge"}}}}})")
        << u"tables.card.columns.phone.from: неизвестный источник \"pge\""_s;
    QTest::newRow("unknown column")
        << QByteArray(R"({"base": "classic", "kinds": [{"kind": "ea44", "columns":
                         {"prise": {"start": "x"}}}]})")
        << u"kinds[ea44].columns.prise: неизвестная колонка"_s;
    // The base has no ep44 to inherit from, so the entry must bring its own path. An entry for
    // ea44, as in the row above, may leave it out.
    QTest::newRow("new kind without path")
        << QByteArray(R"({"base": "classic", "kinds": [{"kind": "ep44", "law": "44",
                         "table": "card", "title": {"start": "x", "end": "<"}}]})")
        << u"kinds[ep44].path: нет ключа"_s;
    QTest::newRow("unknown table")
        << QByteArray(R"({"base": "classic", "kinds": [{"kind": "ea44", "table": "cards"}]})")
        << u"kinds[ea44].table: нет таблицы \"cards\""_s;
    // The entry changes a kind the base has and gives a "when" text, so the only thing wrong is
    // the name that readAs refers to.
    QTest::newRow("read as an unknown kind")
        << QByteArray(R"({"base": "classic", "kinds": [{"kind": "purchase223",
                         "readAs": {"kind": "notice224", "when": "x"}}]})")
        << u"kinds[purchase223].readAs.kind: нет вида \"notice224\""_s;
    QTest::newRow("price removal not a list")
        << QByteArray(R"({"base": "classic", "priceRemove": "₽"})")
        << u"priceRemove: ожидается список"_s;
    QTest::newRow("unlisted cards read as an unknown kind")
        << QByteArray(R"({"base": "2026", "unlistedCards": "ea21"})")
        << u"unlistedCards: нет вида \"ea21\""_s;
    // The condition has its cut but no "in" list, and the absent list is reported in the same
    // words as an empty one would need.
    QTest::newRow("a condition without its texts")
        << QByteArray(R"({"base": "2026", "tables": {"card": {"columns": {"phone":
                         {"when": {"start": "x", "end": "<"}}}}}})")
        << u"tables.card.columns.phone.when.in: ожидается непустой список"_s;
    QTest::newRow("a further path that is empty")
        << QByteArray(R"({"base": "2026", "kinds": [{"kind": "ok20", "alsoPaths": [""]}]})")
        << u"kinds[ok20].alsoPaths[0]: ожидается непустой текст"_s;
}

// The message must name the file exactly as it was passed to LoadLayout, and no partly built
// layout may come back with it.
void TestLayout::brokenFile() {
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    const QString path = Write(u"broken.json"_s, json);
    const TLayoutLoad load = LoadLayout(path);
    QVERIFY(!load.Layout);
    const QString expected = u"Разметка страниц "_s + path + u": "_s + error;
    QVERIFY2(load.Error.startsWith(expected), qPrintable(load.Error));
}

void TestLayout::overrideChangesOneColumn() {
    // One marker of one kind: only that kind's column changes; every other column and every
    // other kind reads as in the base.
    const QString path = Write(u"deadline.json"_s, R"({
        "base": "classic",
        "kinds": [{"kind": "ea20", "columns": {"deadline": {"start": "Дата и время начала"}}}]
    })");
    const TLayoutLoad load = LoadLayout(path);
    QVERIFY2(load.Layout, qPrintable(load.Error));
    // A layout from a file is named by its path, not by the base it builds on.
    QCOMPARE(load.Layout->Name, path);

    const QString page = Fixture(u"card.html"_s);
    for (const QString &kind : {u"ea20"_s, u"ok20"_s}) {
        // The kind is chosen by this part of the URL. Both kinds read the same page, so a
        // difference between rows can only come from the layout.
        const QString url = Origin + u"/epz/order/notice/"_s + kind + u"/view/x.html"_s;
        const NoticeRecord classic = RowOf(ClassicLayout(), url, page);
        const NoticeRecord changed = RowOf(*load.Layout, url, page);
        for (int i = 0; i < NoticeColumnCount; ++i) {
            const bool differs = classic.Values[size_t(i)] != changed.Values[size_t(i)];
            // Checks both directions: for ea20 the deadline has to differ, which proves the
            // override took effect, and its other columns have to match. For ok20 the right side
            // is false at each column, so nothing may differ.
            QCOMPARE(differs, kind == u"ea20"_s && NoticeColumn(i) == NoticeColumn::Deadline);
        }
    }
}

void TestLayout::classicPagesUnder2026_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("kind"); // as 2026 reads it
    QTest::newRow("zk44") << u"/epz/order/notice/zk44/"_s << u"zk44.html"_s << u"zk44"_s;
    QTest::newRow("ea44") << u"/epz/order/notice/ea44/"_s << u"card.html"_s << u"ea44"_s;
    QTest::newRow("ea20") << u"/epz/order/notice/ea20/"_s << u"card.html"_s << u"ea20"_s;
    QTest::newRow("zk504") << u"/epz/order/notice/zk504/"_s << u"card.html"_s << u"zk504"_s;
    QTest::newRow("inm111") << u"/epz/order/notice/inm111/"_s << u"card.html"_s << u"inm111"_s;
    // Only a 223 link whose page is a card goes to the card's table.
    QTest::newRow("purchase223 table page")
        << u"/223/purchase/public/purchase/"_s << u"purchase223.html"_s << u"purchase223"_s;
    QTest::newRow("notice223 card page")
        << u"/epz/order/notice/notice223/"_s << u"notice223.html"_s << u"notice223"_s;
    // The same link as the "table page" row, but with a card as its page: the kind changes from
    // purchase223 to notice223, so the page content decides and not the link alone.
    QTest::newRow("card page at a 223 purchase link")
        << u"/223/purchase/public/purchase/"_s << u"notice223.html"_s << u"notice223"_s;
}

void TestLayout::classicPagesUnder2026() {
    // Where 2026 changed nothing the page needs, the 2026 layout reads the row as classic does.
    QFETCH(QString, path);
    QFETCH(QString, fixture);
    QFETCH(QString, kind);
    const TLayoutLoad y2026 = LoadLayout(u"2026"_s);
    QVERIFY2(y2026.Layout, qPrintable(y2026.Error));
    const QString url = Origin + path + u"view/common-info.html?regNumber=1"_s;
    const QString page = Fixture(fixture);
    TPriceList prices;
    // The price is filed under the notice's URL, and both layouts read with this one list, so it
    // cannot cause a difference between them.
    prices.Add(url, u"500000,00"_s);

    const TNoticeReader reader(*y2026.Layout, Origin);
    const TNoticeKind *read = reader.KindOf(url, page);
    QVERIFY(read);
    QCOMPARE(read->Name, kind);
    // Taken by the expected name instead of asking classic to choose, so the row with a card at a
    // purchase link is compared with classic's notice223 reading. Each name in the data must
    // therefore be a kind that classic has.
    const TNoticeKind *classicKind = ClassicLayout().KindNamed(kind);
    const NoticeRecord classic =
        TNoticeReader(ClassicLayout(), Origin).Read(*classicKind, url, page, prices);
    QCOMPARE(reader.Read(*read, url, page, prices).Values, classic.Values);
}

QTEST_GUILESS_MAIN(TestLayout)
#include "tst_layout.moc"
