// The "Итог:" line and the exit status an unattended run ends with.
#include "scraper/run/runtally.h"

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
    // Each counter has its own value, so two counters swapped in the text would break the match.
    // Requests and Answered, 40 and 30, have no place in the line.
    TRunTally t{.RowsWritten = 5,
                .NoticesLoaded = 7,
                .PagesGivenUp = 2,
                .NoHandler = 1,
                .Filtered = 3,
                .Unrecognised = 4,
                .Requests = 40,
                .Answered = 30};
    const QString line = u"Итог: записано строк 5, загружено заявок 7, ошибок загрузки 2, "
                         u"без обработчика 1, отсеяно по минус-словам 3, не распознано 4"_s;
    QCOMPARE(t.SummaryLine(), line);
    // Notices skipped as collected or changed, and a store that failed, are said only when there
    // are any.
    t.SkippedKnown = 8;
    t.Changed = 2;
    t.NotRecorded = 6;
    t.OutOfReach = 7;
    // The optional parts come after the six fixed ones, in this order, and leave those unchanged.
    QCOMPARE(t.SummaryLine(), line + u", пропущено уже собранных 8, изменилось заявок 2, не "
                                     u"отмечено в базе 6, вне выдачи портала 7"_s);
    // Notices the portal would not list leave a hole like a page given up.
    TRunTally listed{.Requests = 3, .Answered = 3};
    // Three requests with three answers count as done, so the one notice set below is alone what
    // turns the status to partial.
    QCOMPARE(int(RunExitStatus(false, false, listed)), int(ExitDone));
    listed.OutOfReach = 1;
    QCOMPARE(int(RunExitStatus(false, false, listed)), int(ExitPartial));
}

void TestRunTally::exitStatus_data() {
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("answered");
    QTest::addColumn<int>("givenUp");
    QTest::addColumn<int>("unrecognised");
    QTest::addColumn<int>("status");
    QTest::newRow("all loaded") << false << false << 10 << 10 << 0 << 0 << 0;
    // Fifteen requests for ten answers means five attempts failed, but with no page given up the
    // status stays 0.
    QTest::newRow("failed attempts that recovered") << false << false << 15 << 10 << 0 << 0 << 0;
    // No answers is a failure only when something was asked: here both counts are 0.
    QTest::newRow("nothing to search") << false << false << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("some pages given up") << false << false << 30 << 8 << 2 << 0 << 3;
    // One page given up would make the run partial, but with 0 of 21 requests answered it is
    // status 1.
    QTest::newRow("nothing answered") << false << false << 21 << 0 << 1 << 0 << 1;
    QTest::newRow("pages the layout could not read") << false << false << 5 << 5 << 0 << 2 << 3;
    QTest::newRow("ERROR_") << true << false << 3 << 3 << 0 << 0 << 1;
    QTest::newRow("stopped") << false << true << 3 << 3 << 0 << 0 << 130;
    // The same answered and given-up counts without a stop give 1 above; the stop takes
    // precedence.
    QTest::newRow("stopped after pages were given up") << false << true << 30 << 0 << 1 << 0 << 130;
}

void TestRunTally::exitStatus() {
    QFETCH(bool, failed);
    QFETCH(bool, stopped);
    QFETCH(int, requests);
    QFETCH(int, answered);
    QFETCH(int, givenUp);
    QFETCH(int, unrecognised);
    QFETCH(int, status);
    // Counters not set below must start at zero: a stray OutOfReach would turn a row expecting 0
    // into partial.
    TRunTally t;
    t.Requests = requests;
    t.Answered = answered;
    t.PagesGivenUp = givenUp;
    t.Unrecognised = unrecognised;
    QCOMPARE(int(RunExitStatus(failed, stopped, t)), status);
}

QTEST_APPLESS_MAIN(TestRunTally)
#include "tst_runtally.moc"
