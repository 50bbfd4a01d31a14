// The "Итог:" line and the exit status an unattended run ends with.
#include "scraper/runtally.h"

#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

class TestRunTally : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void summaryLine();
    void exitStatus_data();
    void exitStatus();
};

void TestRunTally::summaryLine() {
    const TRunTally t{5, 7, 2, 1, 3, 40, 30};
    QCOMPARE(t.SummaryLine(), u"Итог: записано строк 5, загружено заявок 7, ошибок загрузки 2, "
                              u"без обработчика 1, отсеяно по минус-словам 3"_s);
}

void TestRunTally::exitStatus_data() {
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("answered");
    QTest::addColumn<int>("givenUp");
    QTest::addColumn<int>("status");
    QTest::newRow("all loaded") << false << false << 10 << 10 << 0 << 0;
    QTest::newRow("failed attempts that recovered") << false << false << 15 << 10 << 0 << 0;
    QTest::newRow("nothing to search") << false << false << 0 << 0 << 0 << 0;
    QTest::newRow("some pages given up") << false << false << 30 << 8 << 2 << 3;
    QTest::newRow("nothing answered") << false << false << 21 << 0 << 1 << 1;
    QTest::newRow("ERROR_") << true << false << 3 << 3 << 0 << 1;
    QTest::newRow("stopped") << false << true << 3 << 3 << 0 << 130;
    QTest::newRow("stopped after pages were given up") << false << true << 30 << 0 << 1 << 130;
}

void TestRunTally::exitStatus() {
    QFETCH(bool, failed);
    QFETCH(bool, stopped);
    QFETCH(int, requests);
    QFETCH(int, answered);
    QFETCH(int, givenUp);
    QFETCH(int, status);
    TRunTally t;
    t.Requests = requests;
    t.Answered = answered;
    t.PagesGivenUp = givenUp;
    QCOMPARE(int(RunExitStatus(failed, stopped, t)), status);
}

QTEST_APPLESS_MAIN(TestRunTally)
#include "tst_runtally.moc"
