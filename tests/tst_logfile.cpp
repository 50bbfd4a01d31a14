/*
 * Drives the log with a hand-moved clock to check that appends sync at most once per 1000 ticks,
 * that closing syncs the rest, and that each line reaches the disk in order with a CRLF ending.
 */
#include "scraper/output/logfile.h"

#include <QTemporaryDir>
#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

class TestLogFile : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void syncAtMostOnceASecond();
};

void TestLogFile::syncAtMostOnceASecond() {
    QTemporaryDir dir;
    quint32 now = 0xFFFFFF00u; // the tick wraps during the run
    TLogFile log([&now] { return now; });
    log.Open(dir.path() + u"/log-1.txt"_s);
    log.Append(u"a"_s);
    // From 2^32 - 256 this wraps to 743, yet only 999 ticks have passed.
    now += 999;
    log.Append(u"b"_s);
    QCOMPARE(log.SyncCount(), 0);
    now += 1;
    log.Append(u"c"_s);
    QCOMPARE(log.SyncCount(), 1);
    log.Append(u"d"_s);
    QCOMPARE(log.SyncCount(), 1);
    log.Close(); // the rest at close
    QCOMPARE(log.SyncCount(), 2);
    QFile written(dir.path() + u"/log-1.txt"_s);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("a\r\nb\r\nc\r\nd\r\n"));
}

QTEST_APPLESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
