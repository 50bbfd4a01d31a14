// The store's own pieces without a run: what differs between two editions of a notice, which list
// dates the store trusts, and the connection that one owner opens and closes.
#include "scraper/store/noticestore.h"
#include "scraper/store/storeconnection.h"
#include "scraper/store/storequery.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace foltrin;
using namespace Qt::StringLiterals;

namespace {
// Gives the same notice each time except for price and deadline. The customer is left unset, and
// the row that adds one relies on that: its old value must come out empty.
NoticeRecord Notice(const QString &price, const QString &deadline) {
    NoticeRecord row;
    row[NoticeColumn::Number] = u"0373100000126000701"_s;
    row[NoticeColumn::Title] = u"Бумага А4"_s;
    row[NoticeColumn::Price] = price;
    row[NoticeColumn::Deadline] = deadline;
    row[NoticeColumn::Url] = u"https://portal/notice?regNumber=1"_s;
    return row;
}

// The changes as "kind name from→to|...", in the order found.
QString Shown(const QList<TEditionChange> &changes) {
    // A change prints as kind, name, old text, arrow, new text, so a price going from 1 000,00 to
    // 900,00 gives "price price 1 000,00→900,00". An empty list joins to an empty string, which is
    // what the rows that expect no change compare with.
    QStringList shown;
    for (const TEditionChange &c : changes)
        shown << ChangeKindNames({c.Kind}) + u' ' + c.Name + u' ' + c.From + u"→"_s + c.To;
    return shown.join(u'|');
}
} // namespace

class TestStoreWing : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void compareEditions_data();
    void compareEditions();
    void trustedListDate_data();
    void trustedListDate();
    void changeKindsReadBack();
    void ownersCloseOnlyTheirOwn();
    void connectionBelongsToItsThread();
};

void TestStoreWing::compareEditions_data() {
    QTest::addColumn<NoticeRecord>("read");
    QTest::addColumn<ListEntryFacts>("listed");
    QTest::addColumn<QString>("changes");
    // Holds the same values as the stored edition in compareEditions(), so a row built from this
    // copy shows just the difference it adds. Change the two places together, or every row gains a
    // price or deadline change.
    const NoticeRecord same = Notice(u"1 000,00"_s, u"20.12.2026 09:00"_s);
    QTest::newRow("nothing changed") << same << ListEntryFacts{} << QString();
    QTest::newRow("the price") << Notice(u"900,00"_s, u"20.12.2026 09:00"_s) << ListEntryFacts{}
                               << u"price price 1 000,00→900,00"_s;
    QTest::newRow("deadline and price, in column order")
        << Notice(u"900,00"_s, u"25.12.2026 09:00"_s) << ListEntryFacts{}
        << u"price price 1 000,00→900,00|deadline deadline 20.12.2026 09:00→25.12.2026 09:00"_s;
    // Only the host differs, while the path and regNumber stay the same, so the address must not
    // be compared as one whole string.
    NoticeRecord moved = same;
    moved[NoticeColumn::Url] = u"https://mirror/notice?regNumber=1"_s;
    QTest::newRow("another host is the same notice") << moved << ListEntryFacts{} << QString();
    // This column has no kind of its own in the expected text: it is reported as other, with the
    // column's name beside it. The stored edition has no customer, so nothing stands before the
    // arrow.
    NoticeRecord customer = same;
    customer[NoticeColumn::Customer] = u"Школа № 5"_s;
    QTest::newRow("another value is other")
        << customer << ListEntryFacts{} << u"other customer →Школа № 5"_s;
    // The list date moves too, from 2026-12-10 to 2026-12-18, yet only the stage is expected: a
    // newer date alone is not a change.
    QTest::newRow("the list's stage")
        << same << ListEntryFacts{u"2026-12-18"_s, u"Работа комиссии"_s}
        << u"status list_status Подача заявок→Работа комиссии"_s;
    // An empty stage means the list gave none. Compared like any other value, it would turn up as
    // Подача заявок changing to nothing.
    QTest::newRow("a stage the list did not show is no news")
        << same << ListEntryFacts{u"2026-12-18"_s, QString()} << QString();
}

void TestStoreWing::compareEditions() {
    QFETCH(NoticeRecord, read);
    QFETCH(ListEntryFacts, listed);
    QFETCH(QString, changes);
    // The old side of every row: the notice as it was read, then the date and stage the list
    // showed for it.
    const TEdition stored{Notice(u"1 000,00"_s, u"20.12.2026 09:00"_s),
                          {u"2026-12-10"_s, u"Подача заявок"_s}};
    QCOMPARE(Shown(CompareEditions(stored, read, listed)), changes);
}

void TestStoreWing::trustedListDate_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("trusted");
    QTest::newRow("today") << u"2026-12-18"_s << u"2026-12-18"_s;
    QTest::newRow("tomorrow: the portal's clock may run ahead") << u"2026-12-19"_s
                                                                << u"2026-12-19"_s;
    QTest::newRow("the day after") << u"2026-12-20"_s << QString();
    QTest::newRow("a mistyped year") << u"2099-12-31"_s << QString();
    QTest::newRow("none") << QString() << QString();
}

void TestStoreWing::trustedListDate() {
    QFETCH(QString, date);
    QFETCH(QString, trusted);
    // The current day is passed in, so the rows hold on whatever day the test runs. Counted from
    // 18 December, the 19th is still accepted and the 20th gives an empty string.
    QCOMPARE(TrustedListDate(date, QDate(2026, 12, 18)), trusted);
}

void TestStoreWing::changeKindsReadBack() {
    // The store keeps the names; the enum comes back from them, unknown names left out.
    QCOMPARE(ChangeKindNames({ChangeKind::Deadline, ChangeKind::Status}), u"deadline,status"_s);
    // Of the four parts, price and other are known kinds; the empty part and "later" are skipped
    // without ending the list, so the kinds after them still come back.
    QCOMPARE(ChangeKindsNamed(u"price,,later,other"_s),
             (QList<ChangeKind>{ChangeKind::Price, ChangeKind::Other}));
    QCOMPARE(ChangeWords(u"deadline,price"_s), u"срок, цена"_s);
}

// Two owners (the tab and a run, say) never share a connection: closing or reopening one leaves
// the other's statements working.
void TestStoreWing::ownersCloseOnlyTheirOwn() {
    // Declared first and so destroyed last: the folder is removed only after the connections and
    // the query on its file are gone.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"store.sqlite"_s);
    TStoreConnection tab, run;
    QVERIFY(tab.OpenFile(path, QString(), nullptr));
    {
        // The block destroys this plain QSqlQuery well before the connection is closed, because Qt
        // wants no query alive on a connection that is being removed.
        QSqlQuery create(tab.Database());
        QVERIFY(create.exec(u"CREATE TABLE t (v TEXT)"_s));
        QVERIFY(create.exec(u"INSERT INTO t VALUES ('a'), ('b')"_s));
    }
    // Stays on row 'a' while the other owner works. If that work touched this connection, the
    // later Next() would not arrive at 'b'.
    TStoreQuery read(tab, u"SELECT v FROM t ORDER BY v"_s);
    QVERIFY(read.Exec());
    QVERIFY(read.Next());
    // The run opens, reopens and closes its own, as every run does.
    QVERIFY(run.OpenFile(path, QString(), nullptr));
    QVERIFY(run.OpenFile(path, QString(), nullptr));
    run.Close();
    QVERIFY(tab.IsOpen());
    QVERIFY(read.Next());
    QCOMPARE(read.Value(0).toString(), u"b"_s);
    // A statement of a closed connection is let go first, and fails from then on.
    tab.Close();
    QVERIFY(!read.Prepared());
    QVERIFY(!read.Exec());
}

void TestStoreWing::connectionBelongsToItsThread() {
    QTemporaryDir dir;
    TStoreConnection connection;
    QVERIFY(connection.OpenFile(dir.filePath(u"store.sqlite"_s), QString(), nullptr));
    QVERIFY(connection.Database().isValid());
    // Starts as true, so the test cannot pass unless the other thread really ran and got false.
    bool validElsewhere = true;
    QThread *other = QThread::create([&] { validElsewhere = connection.Database().isValid(); });
    other->start();
    // The result may be read without a lock because the thread has ended once wait() returns true.
    // It must also have ended before the delete, as destroying a running QThread aborts the
    // program.
    QVERIFY(other->wait(10000));
    delete other;
    QVERIFY(!validElsewhere);
}

QTEST_GUILESS_MAIN(TestStoreWing)
#include "tst_storewing.moc"
