/*
 * Table-driven checks of how a phrase line is cut into search text and minus-words, and of how
 * those words then reject a title. Qt Test runs a test slot once per row of its _data twin, so a
 * new case is a new row and the bodies stay as they are. The filter test sends its lines through
 * ParsePhrase first, so a change in splitting can break both tests. Rows share no state.
 */
#include "scraper/search/phrase.h"

#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

class TestPhrase : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void parsePhrase_data();
    void parsePhrase();
    void filter_data();
    void filter();
};

void TestPhrase::parsePhrase_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QStringList>("minusWords");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("no hyphen") << u"Значки"_s << u"Значки"_s << QStringList() << QStringList();
    // Blanks at both ends survive here, unlike the blank before a splitting hyphen, which the next
    // row expects to be gone from the search text.
    QTest::newRow("blanks kept without hyphen")
        << u"  Значки "_s << u"  Значки "_s << QStringList() << QStringList();
    // The cut falls at the hyphen: "Значки " loses its blank and becomes the search text, "
    // медали|кубки" keeps its own and is split at the bar into " медали" and "кубки". The kept
    // blank is why the log has two blanks after the colon.
    QTest::newRow("two entries, leading blank kept")
        << u"Значки - медали|кубки"_s << u"Значки"_s << QStringList{u" медали"_s, u"кубки"_s}
        << QStringList{u"Обнаружена минус-конструкция:  медали|кубки из 2 фраз"_s,
                       u"В поиск пойдет: Значки"_s};
    QTest::newRow("hyphenated word")
        << u"кресло-кровать"_s << u"кресло"_s << QStringList{u"кровать"_s}
        << QStringList{u"Обнаружена минус-конструкция: кровать из 1 фраз"_s,
                       u"В поиск пойдет: кресло"_s};
    // A hyphen with nothing after it is no split: it stays in the search text and nothing is
    // logged.
    QTest::newRow("only hyphen at the end")
        << u"Бумага -"_s << u"Бумага -"_s << QStringList() << QStringList();
    QTest::newRow("leading hyphen")
        << u"-ведро"_s << QString() << QStringList{u"ведро"_s}
        << QStringList{u"Обнаружена минус-конструкция: ведро из 1 фраз"_s, u"В поиск пойдет: "_s};
    QTest::newRow("only the first hyphen splits")
        << u"a-b-c"_s << u"a"_s << QStringList{u"b-c"_s}
        << QStringList{u"Обнаружена минус-конструкция: b-c из 1 фраз"_s, u"В поиск пойдет: a"_s};
    QTest::newRow("upper case lowered, logged as typed")
        << u"Труба-СТАЛЬ|Медь"_s << u"Труба"_s << QStringList{u"сталь"_s, u"медь"_s}
        << QStringList{u"Обнаружена минус-конструкция: СТАЛЬ|Медь из 2 фраз"_s,
                       u"В поиск пойдет: Труба"_s};
    // A bar ends an entry rather than starting one: "a||b|" gives "a", an empty entry and "b", so
    // the log counts 3, not 4.
    QTest::newRow("trailing bar adds nothing, double bar adds empty")
        << u"x-a||b|"_s << u"x"_s << QStringList{u"a"_s, QString(), u"b"_s}
        << QStringList{u"Обнаружена минус-конструкция: a||b| из 3 фраз"_s, u"В поиск пойдет: x"_s};
    QTest::newRow("lone bar is one empty entry")
        << u"x-|"_s << u"x"_s << QStringList{QString()}
        << QStringList{u"Обнаружена минус-конструкция: | из 1 фраз"_s, u"В поиск пойдет: x"_s};
}

void TestPhrase::parsePhrase() {
    QFETCH(QString, line);
    QFETCH(QString, searchText);
    QFETCH(QStringList, minusWords);
    QFETCH(QStringList, log);
    const ParsedPhrase parsed = ParsePhrase(line);
    QCOMPARE(parsed.SearchText, searchText);
    QCOMPARE(parsed.MinusWords, minusWords);
    QCOMPARE(parsed.LogLines, log);
}

void TestPhrase::filter_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("passes");
    QTest::newRow("no entries, empty title") << u"Значки"_s << QString() << true;
    QTest::newRow("entry inside a longer word") << u"x-медал"_s << u"Медали"_s << false;
    // The entry is " медали", blank included. This title begins with the word, so no blank stands
    // before it and the title passes.
    QTest::newRow("leading blank needs a blank")
        << u"Значки - медали"_s << u"Медали и значки"_s << true;
    QTest::newRow("leading blank after a blank")
        << u"Значки - медали"_s << u"Значки, медали"_s << false;
    QTest::newRow("upper-case entry, lower-case title") << u"x-КУБКИ"_s << u"кубки"_s << false;
    QTest::newRow("lower-case entry, upper-case title") << u"x-кубки"_s << u"КУБКИ"_s << false;
    // Every string contains the empty one, so a bare substring test would reject every title here;
    // an empty entry has to be passed over.
    QTest::newRow("empty entry never rejects") << u"x-|"_s << u"что угодно"_s << true;
    QTest::newRow("second entry rejects")
        << u"кресло-кровать|диван"_s << u"Диван-кровать"_s << false;
    QTest::newRow("hyphen split drops кровать")
        << u"кресло-кровать"_s << u"Кресло-кровать мягкое"_s << false;
}

void TestPhrase::filter() {
    QFETCH(QString, line);
    QFETCH(QString, title);
    QFETCH(bool, passes);
    const ParsedPhrase parsed = ParsePhrase(line);
    QCOMPARE(PassesPhraseFilter(title, parsed.MinusWords), passes);
}

QTEST_APPLESS_MAIN(TestPhrase)
#include "tst_phrase.moc"
