#include "scraper/common/platform.h"

#include <QRegularExpression>
#include <QTest>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <thread>

using namespace foltrin;
using namespace Qt::StringLiterals;

// Registered once per locale (ru_RU, en_US, LANG unset): the names of result files and the log's
// time stamps must come out the same in every one.
class TestPlatform : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void shortDate_data();
    void shortDate();
    void timeStamp();
    void lowerThreadPriority();
};

void TestPlatform::shortDate_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");
    QTest::newRow("day and month below ten") << QDate(2024, 3, 5) << u"05.03.2024"_s;
    QTest::newRow("two-digit day and month") << QDate(2026, 12, 15) << u"15.12.2026"_s;
    QTest::newRow("the date pickers' not-set day") << QDate(1899, 12, 30) << u"30.12.1899"_s;
}

void TestPlatform::shortDate() {
    QFETCH(QDate, date);
    QFETCH(QString, text);
    QCOMPARE(ShortDate(date), text);
}

void TestPlatform::timeStamp() {
    const QString stamp = TimeStamp();
    static const QRegularExpression format(uR"(^\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d$)"_s);
    QVERIFY2(format.match(stamp).hasMatch(), qPrintable(stamp));
    QVERIFY(stamp.startsWith(ShortDate(QDate::currentDate())) ||
            stamp.startsWith(ShortDate(QDate::currentDate().addDays(-1))));
}

QTEST_APPLESS_MAIN(TestPlatform)
void TestPlatform::lowerThreadPriority() {
    // Only the calling thread gives way: the run's page fetching thread, started before, keeps
    // its priority. A thread started after inherits the lowered one. Never past 19.
    const int before = getpriority(PRIO_PROCESS, 0);
    int lowered = -100, other = -100, later = -100, clamped = -100;
    std::thread([&] {
        std::thread untouched;
        int untouchedNice = -100;
        bool go = false;
        std::mutex mutex;
        std::condition_variable changed;
        untouched = std::thread([&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return go; });
            untouchedNice = getpriority(PRIO_PROCESS, 0);
        });
        LowerThreadPriority(5);
        lowered = getpriority(PRIO_PROCESS, 0);
        {
            std::lock_guard lock(mutex);
            go = true;
        }
        changed.notify_all();
        untouched.join();
        other = untouchedNice;
        std::thread([&] { later = getpriority(PRIO_PROCESS, 0); }).join();
        LowerThreadPriority(40);
        clamped = getpriority(PRIO_PROCESS, 0);
    }).join();
    QCOMPARE(lowered, qMin(19, before + 5));
    QCOMPARE(other, before);
    QCOMPARE(later, lowered);
    QCOMPARE(clamped, 19);
    QCOMPARE(getpriority(PRIO_PROCESS, 0), before);
}

#include "tst_platform.moc"
