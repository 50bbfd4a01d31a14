/*
 * Checks how one argument of the form key=value is read into a preset: a publication date, an
 * interval in seconds, or nothing of interest. The body hands in 1 March 2024 as the current day,
 * so "today" and "yesterday" give the same dates whenever the test runs.
 */
#include "scraper/run/presets.h"

#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

class TestPresets : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void read_data();
    void read();
};

void TestPresets::read_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("error");
    const int pub = TPresetArgument::PublishedFrom, iv = TPresetArgument::Interval,
              none = TPresetArgument::None;
    // 2024 is a leap year, so the day before 1 March is 29 February.
    QTest::newRow("yesterday on the first of a month")
        << u"pubdate=yesterday"_s << pub << QDate(2024, 2, 29) << 0 << false;
    QTest::newRow("today") << u"pubdate=today"_s << pub << QDate(2024, 3, 1) << 0 << false;
    QTest::newRow("short date") << u"pubdate=05.03.2024"_s << pub << QDate(2024, 3, 5) << 0
                                << false;
    // The keywords are matched by exact case; any other value is tried as a date, and this one
    // fails.
    QTest::newRow("Today is a date text, and no date")
        << u"pubdate=Today"_s << pub << QDate() << 0 << true;
    QTest::newRow("empty value") << u"pubdate="_s << pub << QDate() << 0 << true;
    QTest::newRow("before the pickers' first day")
        << u"pubdate=29.12.1899"_s << pub << QDate(1899, 12, 29) << 0 << true;
    QTest::newRow("negative interval, as written")
        << u"interval=-5"_s << iv << QDate() << -5 << false;
    QTest::newRow("interval not whole") << u"interval=1.5"_s << iv << QDate() << 0 << true;
    // An unknown key is not an error: the kind is None and the error text stays empty.
    QTest::newRow("other letter case is ignored")
        << u"Pubdate=today"_s << none << QDate() << 0 << false;
    QTest::newRow("anything else") << u"--go"_s << none << QDate() << 0 << false;
}

void TestPresets::read() {
    QFETCH(QString, argument);
    QFETCH(int, kind);
    QFETCH(QDate, date);
    QFETCH(int, seconds);
    QFETCH(bool, error);
    const TPresetArgument p = ReadPresetArgument(argument, QDate(2024, 3, 1));
    QCOMPARE(int(p.Kind), kind);
    QCOMPARE(p.Error.isEmpty(), !error);
    // A refused value still reports its kind, but its date or seconds are not compared, so those
    // columns say nothing in the error rows.
    if (!error && kind == TPresetArgument::PublishedFrom)
        QCOMPARE(p.Date, date);
    if (!error && kind == TPresetArgument::Interval)
        QCOMPARE(p.Seconds, seconds);
}

QTEST_APPLESS_MAIN(TestPresets)
#include "tst_presets.moc"
