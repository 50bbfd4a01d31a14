// The notice store: created, migrated from seen.sqlite once, refused when newer than the program;
// what a record keeps and takes when a notice comes again; the editions a changed notice makes;
// a store of version 1 brought up; the typed copies; and the rows of a killed run taken in from
// its result file.

#include "scraper/common/runerror.h"
#include "scraper/output/resultfile.h"
#include "scraper/store/noticestore.h"
#include "scraper/store/resultreader.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace foltrin;
using namespace Qt::StringLiterals;

// Runs the notice store against real SQLite files in a temporary directory that is new for each
// test and each data row. Most tests feed records through the store and then check them twice:
// through the store's own Find, and through raw SQL on a second connection, which sees only what
// has been committed. That is why a Commit, a Close or the end of a scope comes before such raw
// reads and writes. The data-driven tests pair a _data slot, which lists cases, with the slot of
// the same name, which plays one case.
Q_DECLARE_METATYPE(foltrin::NoticeRecord)

namespace {

// The two addresses differ in host and port alone. The store's key is the path with the query,
// here /epz/view.html?regNumber=1, so a record made under one address must be found under the
// other.
const QString Paper = u"https://127.0.0.1:40001/epz/view.html?regNumber=1"_s;
const QString PaperElsewhere = u"https://zakupki.example/epz/view.html?regNumber=1"_s;
// The offset is in seconds: 10800 is +03:00. The time therefore equals the text
// 2024-03-04T06:00:00.000+03:00 which some tests write into the files by hand.
const QDateTime Monday(QDate(2024, 3, 4), QTime(6, 0), QTimeZone(10800));

// Price and customer are the same in every row, so two rows differ only where a test makes them
// differ. Columns not set here stay empty; an empty deadline matters in the tests of editions,
// where it counts as a value that can change.
NoticeRecord Row(const QString &number, const QString &title, const QString &url = Paper) {
    NoticeRecord row;
    row[NoticeColumn::Number] = number;
    row[NoticeColumn::Title] = title;
    row[NoticeColumn::Url] = url;
    row[NoticeColumn::Price] = u"1 500,00"_s;
    row[NoticeColumn::Customer] = u"ГБОУ Школа № 5"_s;
    return row;
}

// Runs statements on the file through a connection of its own; the first column of the last
// statement's first row.
QVariant Sql(const QString &path, const QStringList &statements) {
    // Stays an invalid QVariant when the last statement is no SELECT or finds no row; toInt() then
    // gives 0 and toString() an empty text.
    QVariant value;
    {
        // The connection has one fixed name, so calls cannot be nested. The inner block destroys
        // the query and the database object before removeDatabase(), which Qt requires: a
        // connection still referred to is reported as in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        QSqlQuery query(db);
        // Qt's SQLite driver runs one statement per exec(), hence a list and not one long script.
        // A failing statement ends the whole test program, because the checks after it would say
        // nothing about the store.
        for (const QString &statement : statements)
            if (!query.exec(statement))
                qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        // A fresh query stands before its first row, so next() has to succeed before value() can
        // be read.
        if (query.isSelect() && query.next())
            value = query.value(0);
    }
    QSqlDatabase::removeDatabase(u"raw"_s);
    return value;
}

// seen.sqlite as earlier versions left it.
void WriteSeenStore(const QString &path, const QStringList &inserts) {
    // The table is made first and the inserts follow it. They give no column names, so their
    // values must come in the order url_key, number, title, first_seen, last_seen.
    Sql(path, QStringList{u"CREATE TABLE seen_notices (url_key TEXT PRIMARY KEY NOT NULL, number "
                          u"TEXT NOT NULL, title TEXT NOT NULL, first_seen TEXT NOT NULL, "
                          u"last_seen TEXT NOT NULL)"_s} +
                  inserts);
}

// A file that cannot be opened reads as empty, the same as a file with no bytes.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test finds the tests as private slots and runs init() before each of them, and again before
// each data row, so no case sees files left by another. Only the path of notices.sqlite is ever
// given to the store; it finds seen.sqlite by itself, in the same directory.
class TestNoticeStore : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Assigning the new directory destroys the previous one, which removes its files from disk.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void createdOnceThenLeftAlone();
    void newerStoreRefused();
    void takesSeenNoticesOnce();
    void seenStoreThatCannotBeReadFailsTheCreation();
    void record_data();
    void record();
    void editions_data();
    void editions();
    void changesGatherUntilOpened();
    void firstVersionMigrates();
    void typedCopies_data();
    void typedCopies();
    void commitsWhenAsked();
    void newAndKnownInAnyOrder();
    void resultFileReadsBack_data();
    void resultFileReadsBack();
    void recoversTheRowsOfAKilledRun();
    void storeQueryAgreesWithQtSql();

  private:
    QString StorePath() const { return m_dir->path() + u"/notices.sqlite"_s; }
    QString SeenPath() const { return m_dir->path() + u"/seen.sqlite"_s; }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestNoticeStore::createdOnceThenLeftAlone() {
    {
        // The record is not committed by hand. The store saves it when it goes out of scope, and
        // the second opening below relies on that.
        TNoticeStore store;
        store.Open(StorePath());
        QCOMPARE(store.Migrated(), 0);
        store.Record(Row(u"1"_s, u"Бумага"_s), Paper, u"бумага"_s, true, u"log-1.txt"_s,
                     u"/f.csv"_s);
    }
    QCOMPARE(Sql(StorePath(), {u"SELECT version FROM store_version"_s}).toInt(),
             NoticeStoreVersion);
    // Opened again, the store keeps what it holds.
    TNoticeStore store;
    store.Open(StorePath());
    // Recorded under Paper and looked up under the other host: this checks the key as well as the
    // reopening.
    QVERIFY(store.Find(PaperElsewhere).has_value());
    // Opening an existing store must not add a second version row beside the first.
    QCOMPARE(Sql(StorePath(), {u"SELECT count(*) FROM store_version"_s}).toInt(), 1);
}

void TestNoticeStore::newerStoreRefused() {
    {
        TNoticeStore store;
        // Opening and leaving the scope gives a complete file of the current version, which the
        // next statement then marks as one version ahead.
        store.Open(StorePath());
    }
    Sql(StorePath(), {u"UPDATE store_version SET version = %1"_s.arg(NoticeStoreVersion + 1)});
    // Taken after the version was raised, so the comparison at the end covers only what the
    // refused opening might write.
    const QByteArray before = ReadAll(StorePath());
    TNoticeStore store;
    // QFAIL returns from the test, so reaching the catch block means that Open threw. The message
    // has to name the file and tell the user to update the program.
    try {
        store.Open(StorePath());
        QFAIL("opened a store of a later version");
    } catch (const RunError &e) {
        QVERIFY2(e.Message().contains(StorePath()) && e.Message().contains(u"обновите"_s),
                 qPrintable(e.Message()));
    }
    // A refused opening leaves the store object closed, and the file the same byte for byte: no
    // migration and no repair may start before the version is checked.
    QVERIFY(!store.IsOpen());
    QCOMPARE(ReadAll(StorePath()), before);
}

void TestNoticeStore::takesSeenNoticesOnce() {
    // The second title holds double quotes, a single quote (doubled in SQL) and text that would
    // end a statement. It must come through as plain data, which works only if the values are
    // bound and not pasted into the SQL.
    WriteSeenStore(
        SeenPath(),
        {u"INSERT INTO seen_notices VALUES ('/epz/view.html?regNumber=1', '1', "
         u"'Бумага', '2024-03-01T06:00:00.000+03:00', '2024-03-02T06:00:00.000+03:00')"_s,
         u"INSERT INTO seen_notices VALUES ('/x?id=2', '2', "
         u"'Мел \"белый\"''); DROP TABLE notices; --', '2024-03-01T06:00:00.000+03:00', "
         u"'2024-03-01T06:00:00.000+03:00')"_s});
    const QByteArray seenBefore = ReadAll(SeenPath());
    {
        TNoticeStore store;
        store.Open(StorePath());
        // Counts the notices taken in by this opening: the two rows above.
        QCOMPARE(store.Migrated(), 2);
        const StoredNotice paper = *store.Find(PaperElsewhere);
        QCOMPARE(paper.Row[NoticeColumn::Number], u"1"_s);
        QCOMPARE(paper.Row[NoticeColumn::Title], u"Бумага"_s);
        QCOMPARE(paper.Row[NoticeColumn::Url], QString()); // the values seen.sqlite never had
        QCOMPARE(paper.FirstSeen, QDateTime(QDate(2024, 3, 1), QTime(6, 0), QTimeZone(10800)));
        QCOMPARE(paper.LastSeen, QDateTime(QDate(2024, 3, 2), QTime(6, 0), QTimeZone(10800)));
        // A notice from seen.sqlite counts as recognised although most of its values are empty, so
        // KnowsRecognised answers true for it before any run has read its page here.
        QVERIFY(paper.Recognised);
        QCOMPARE(paper.Mark, NoticeMark::New);
        QVERIFY(store.KnowsRecognised(Paper));
        const std::optional<StoredNotice> chalk = store.Find(u"https://h.example/x?id=2"_s);
        QVERIFY(chalk);
        QCOMPARE(chalk->Row[NoticeColumn::Title], u"Мел \"белый\"'); DROP TABLE notices; --"_s);
    }
    // Taking the notices in only reads the old file; not one byte of it may change.
    QCOMPARE(ReadAll(SeenPath()), seenBefore);
    // What seen.sqlite gets later is no concern of the store any more.
    Sql(SeenPath(), {u"INSERT INTO seen_notices VALUES ('/late', '3', 'Уголь', '', '')"_s});
    TNoticeStore store;
    store.Open(StorePath());
    // Migrated() speaks of the current opening, so it is 0 here and not the earlier 2. The old
    // file is read when the store is created and not on later openings.
    QCOMPARE(store.Migrated(), 0);
    QVERIFY(!store.Find(u"https://h.example/late"_s));
}

void TestNoticeStore::seenStoreThatCannotBeReadFailsTheCreation() {
    // 300 times 15 bytes makes 4500 bytes of text. It does not begin with the header of an SQLite
    // file, so the file exists and can be opened, yet cannot be read as a database.
    const QByteArray damaged = QByteArray("not a database\n").repeated(300);
    QFile f(SeenPath());
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(damaged) == damaged.size());
    // Closed before the store opens, so that all the bytes are on disk by then.
    f.close();
    TNoticeStore store;
    try {
        store.Open(StorePath());
        QFAIL("created a store without the notices of seen.sqlite");
    } catch (const RunError &e) {
        // The user needs both paths: the file that could not be read and the store that was not
        // made because of it.
        QVERIFY2(e.Message().contains(SeenPath()) && e.Message().contains(StorePath()),
                 qPrintable(e.Message()));
    }
    QCOMPARE(ReadAll(SeenPath()), damaged);
    // Nothing was created: once the file is out of the way, the store starts empty.
    QVERIFY(QFile::remove(SeenPath()));
    // The same object is used again, so a failed Open must leave it fit for another try. If a
    // half-made store had stayed on disk, this opening would take it for an existing one.
    store.Open(StorePath());
    QCOMPARE(store.Migrated(), 0);
    QCOMPARE(Sql(StorePath(), {u"SELECT count(*) FROM notices"_s}).toInt(), 0);
}

void TestNoticeStore::record_data() {
    QTest::addColumn<QString>("before"); // none, seen (from seen.sqlite), read, unread
    QTest::addColumn<bool>("readNow");
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<bool>("takesNew");       // the values of the second record
    QTest::addColumn<QStringList>("phrases"); // afterwards

    const QStringList both{u"бумага"_s, u"мел"_s};
    // Each row names the state before, whether the page was read this time, the phrase searched
    // for, whether the second record's values win, and the phrases expected afterwards.
    QTest::newRow("new notice") << u"none"_s << true << u"мел"_s << true << QStringList{u"мел"_s};
    QTest::newRow("known: values kept, phrase added")
        << u"read"_s << true << u"мел"_s << false << both;
    QTest::newRow("same phrase again: once")
        << u"read"_s << true << u"бумага"_s << false << QStringList{u"бумага"_s};
    // The values are replaced but the phrases are not: the phrase of the unread record stays, and
    // the new one is added after it.
    QTest::newRow("not read before: new values") << u"unread"_s << true << u"мел"_s << true << both;
    QTest::newRow("not read now: the read values kept")
        << u"read"_s << false << u"мел"_s << false << both;
    // Only the new phrase is expected, because seen.sqlite has no column for phrases.
    QTest::newRow("from seen.sqlite: new values")
        << u"seen"_s << true << u"мел"_s << true << QStringList{u"мел"_s};
}

// Builds the earlier state named by the case, records the notice one day later from another host,
// and checks field by field what was kept and what was replaced.
void TestNoticeStore::record() {
    QFETCH(QString, before);
    QFETCH(bool, readNow);
    QFETCH(QString, phrase);
    QFETCH(bool, takesNew);
    QFETCH(QStringList, phrases);

    // Both times equal Monday, so the check of FirstSeen below holds for a notice from seen.sqlite
    // and for a recorded one alike.
    if (before == u"seen"_s)
        WriteSeenStore(SeenPath(), {u"INSERT INTO seen_notices VALUES "
                                    u"('/epz/view.html?regNumber=1', '1', 'Бумага', "
                                    u"'2024-03-04T06:00:00.000+03:00', "
                                    u"'2024-03-04T06:00:00.000+03:00')"_s});
    // An unread page is stood for by an empty title, together with the false passed to Record
    // below.
    const NoticeRecord first = Row(u"1"_s, before == u"unread"_s ? QString() : u"Бумага"_s);
    // A read notice comes again with its values (on another host): a change is a new edition,
    // see editions().
    NoticeRecord second = Row(u"1"_s, u"Бумага А4"_s, PaperElsewhere);
    // The new title and deadline make it visible which record won. For a page read before but not
    // read now they must be ignored, so the stored row still equals the first one.
    second[NoticeColumn::Deadline] = u"11.03.2024 09:00"_s;
    if (before == u"read"_s && readNow)
        second = Row(u"1"_s, u"Бумага"_s, PaperElsewhere);
    TNoticeStore store;
    store.Open(StorePath());
    if (before == u"read"_s || before == u"unread"_s) {
        store.Record(first, Paper, u"бумага"_s, before == u"read"_s, u"log-1.txt"_s, u"/one.csv"_s,
                     Monday);
        // The raw connection can neither see nor update rows that are still inside the store's
        // open transaction.
        store.Commit();
        // What the user made of it stays whatever a run finds.
        Sql(StorePath(), {u"UPDATE notices SET mark = 1"_s});
    }
    store.Record(second, PaperElsewhere, phrase, readNow, u"log-2.txt"_s, u"/two.csv"_s,
                 Monday.addDays(1));

    const StoredNotice stored = *store.Find(Paper);
    // When the second record does not win, the first one's values are expected. The row built in
    // the middle branch has no matching case and serves only as a filler: the check after it fails
    // any such case.
    const NoticeRecord &expected = takesNew              ? second
                                   : before == u"seen"_s ? Row(u"1"_s, u"Бумага"_s)
                                                         : first;
    if (before == u"seen"_s && !takesNew)
        QFAIL("a notice from seen.sqlite keeps its empty values");
    QCOMPARE(stored.Row.Values, expected.Values);
    // The text 11.03.2024 09:00 gets the sortable copy 2024-03-11T09:00. The first record has no
    // deadline, so its copy is empty.
    QCOMPARE(stored.Typed.DeadlineAt, takesNew ? u"2024-03-11T09:00"_s : QString());
    // Recognition is never lost: in the cases where the values are kept, the notice had been read
    // before, and a later unread page does not turn that back to false.
    QCOMPARE(stored.Recognised, takesNew ? readNow : true);
    QCOMPARE(stored.Phrases, phrases);
    // FirstSeen stays with the earliest sighting, also one from seen.sqlite, while LastSeen moves
    // on even when the page was not read.
    QCOMPARE(stored.FirstSeen, before == u"none"_s ? Monday.addDays(1) : Monday);
    QCOMPARE(stored.LastSeen, Monday.addDays(1));
    // seen.sqlite knows neither run nor result file, so the first run that meets such a notice
    // here becomes its first run, although FirstSeen is older.
    const bool firstRunHere = before == u"none"_s || before == u"seen"_s;
    QCOMPARE(stored.FirstRun, firstRunHere ? u"log-2.txt"_s : u"log-1.txt"_s);
    QCOMPARE(stored.FirstFile, firstRunHere ? u"/two.csv"_s : u"/one.csv"_s);
    // The mark set by hand survives in both recorded cases, also when an unread notice is filled
    // in: getting its values for the first time is not news.
    QCOMPARE(stored.Mark,
             before == u"read"_s || before == u"unread"_s ? NoticeMark::Viewed : NoticeMark::New);
    QCOMPARE(store.KnowsRecognised(Paper), stored.Recognised);
}

void TestNoticeStore::editions_data() {
    QTest::addColumn<NoticeRecord>("again");
    QTest::addColumn<bool>("readNow");
    QTest::addColumn<QString>("status"); // the stage the list shows the second time
    QTest::addColumn<int>("markBefore");
    QTest::addColumn<QString>("changes"); // empty: no new edition
    QTest::addColumn<int>("markAfter");

    // The deadline is left empty here; editions() fills it from the first record before using the
    // row.
    const NoticeRecord same = Row(u"1"_s, u"Бумага"_s, PaperElsewhere);
    NoticeRecord moved = same;
    moved[NoticeColumn::Deadline] = u"18.03.2024 10:00"_s;
    NoticeRecord movedAndDearer = moved;
    movedAndDearer[NoticeColumn::Price] = u"1 800,00"_s;
    NoticeRecord otherCustomer = same;
    otherCustomer[NoticeColumn::Customer] = u"ГБОУ Школа № 6"_s;
    NoticeRecord republished = same;
    republished[NoticeColumn::Updated] = u"05.03.2024"_s;
    const int viewed = int(NoticeMark::Viewed), hidden = int(NoticeMark::Hidden);
    QTest::newRow("same values on another host")
        << same << true << u"Подача заявок"_s << viewed << QString() << viewed;
    QTest::newRow("deadline moved: news again")
        << moved << true << u"Подача заявок"_s << viewed << u"deadline"_s << int(NoticeMark::New);
    // The kinds come in a fixed order, deadline before price, joined by a comma without a space.
    QTest::newRow("deadline and price, in that order")
        << movedAndDearer << true << u"Подача заявок"_s << viewed << u"deadline,price"_s
        << int(NoticeMark::New);
    // The change still makes a second edition and is named in Changes; only the mark is left
    // alone, so a notice the user has hidden does not come back.
    QTest::newRow("hidden stays hidden")
        << moved << true << u"Подача заявок"_s << hidden << u"deadline"_s << hidden;
    QTest::newRow("stage in the list")
        << same << true << u"Отменена"_s << viewed << u"status"_s << int(NoticeMark::New);
    // An empty stage means the list showed none. It is not compared, and the stage known before is
    // kept.
    QTest::newRow("no stage shown: no change")
        << same << true << QString() << viewed << QString() << viewed;
    QTest::newRow("another value") << otherCustomer << true << u"Подача заявок"_s << viewed
                                   << u"other"_s << int(NoticeMark::New);
    // A new date on the page is a change of its own, reported as other, even when every other
    // value is the same.
    QTest::newRow("only the page's edition date") << republished << true << u"Подача заявок"_s
                                                  << viewed << u"other"_s << int(NoticeMark::New);
    // The title is empty because the page was not read. Compared as a value it would look like a
    // change, so an unread record must not be compared at all.
    QTest::newRow("page not read: nothing changes")
        << Row(u"1"_s, QString(), PaperElsewhere) << false << u"Подача заявок"_s << viewed
        << QString() << viewed;
}

void TestNoticeStore::editions() {
    QFETCH(NoticeRecord, again);
    QFETCH(bool, readNow);
    QFETCH(QString, status);
    QFETCH(int, markBefore);
    QFETCH(QString, changes);
    QFETCH(int, markAfter);

    NoticeRecord first = Row(u"1"_s, u"Бумага"_s);
    first[NoticeColumn::Deadline] = u"11.03.2024 10:00"_s;
    // Without this, the missing deadline would count as a change in every case that leaves it
    // blank. The unread case is left as it is, since its values must have no effect.
    if (again[NoticeColumn::Deadline].isEmpty() && readNow)
        again[NoticeColumn::Deadline] = first[NoticeColumn::Deadline];
    TNoticeStore store;
    store.Open(StorePath());
    // The last argument is what the list showed, the date and the stage, kept apart from the
    // values of the page.
    QCOMPARE(store
                 .Record(first, Paper, u"бумага"_s, true, u"log-1.txt"_s, u"/one.csv"_s, Monday,
                         {u"2024-03-01"_s, u"Подача заявок"_s})
                 .What,
             RecordOutcome::Added);
    store.Commit();
    // Sets the shared mark and a mark of one person, anna, to the same value, so that both can be
    // checked after the change.
    Sql(StorePath(), {u"UPDATE notices SET mark = %1"_s.arg(markBefore),
                      u"INSERT INTO notice_marks (notice_key, user_name, user_mark) SELECT "
                      u"notice_key, 'anna', %1 FROM notices"_s.arg(markBefore)});
    const QDateTime tuesday = Monday.addDays(1);
    const RecordOutcome outcome =
        store.Record(again, PaperElsewhere, u"бумага"_s, readNow, u"log-2.txt"_s, u"/two.csv"_s,
                     tuesday, {u"2024-03-05"_s, status});
    store.Commit();

    const bool changed = !changes.isEmpty();
    QCOMPARE(outcome.What, changed ? RecordOutcome::Changed : RecordOutcome::Known);
    QCOMPARE(ChangeKindNames(outcome.Changes), changes);
    const StoredNotice stored = *store.Find(Paper);
    // Editions count from 1, and one record raises the number by one at most: deadline and price
    // changed together still give edition 2.
    QCOMPARE(stored.Edition, changed ? 2 : 1);
    QCOMPARE(stored.Changes, changes);
    QCOMPARE(int(stored.Mark), markAfter);
    // A person's own mark goes the same way.
    QCOMPARE(Sql(StorePath(), {u"SELECT COALESCE((SELECT user_mark FROM notice_marks WHERE "
                               u"user_name = 'anna'), (SELECT mark FROM notices))"_s})
                 .toInt(),
             markAfter);
    QCOMPARE(stored.ChangedAt, changed ? NoticeStoreTime(tuesday) : QString());
    // The list's latest date is kept whatever the page says, so that only-new does not fetch the
    // notice again for it.
    QCOMPARE(stored.Listed.Updated, u"2024-03-05"_s);
    QCOMPARE(stored.Listed.Status, status.isEmpty() ? u"Подача заявок"_s : status);
    // The current values are the newest edition's; a second edition keeps the first beside it.
    NoticeRecord current = first;
    if (changed)
        current = again;
    QCOMPARE(stored.Row.Values, current.Values);
    const QString key = TNoticeStore::Key(Paper);
    // A notice that never changed has no rows in notice_editions. The first change writes two at
    // once, the old values as edition 1 and the new ones as edition 2.
    QCOMPARE(Sql(StorePath(),
                 {u"SELECT count(*) FROM notice_editions WHERE notice_key = '%1'"_s.arg(key)})
                 .toInt(),
             changed ? 2 : 0);
    // Edition 1 must carry its own sighting, Monday and the list date 2024-03-01, and not those of
    // the record that caused it to be written.
    if (changed)
        QCOMPARE(Sql(StorePath(),
                     {u"SELECT deadline || ' ' || seen_at || ' ' || list_updated "
                      u"FROM notice_editions WHERE notice_key = '%1' AND edition = 1"_s.arg(key)})
                     .toString(),
                 u"11.03.2024 10:00 "_s + NoticeStoreTime(Monday) + u" 2024-03-01"_s);
    // The same change is told twice: as a line for people, with the old and the new text, and as a
    // row of notice_changes, joined here into one text to compare all its columns at once.
    if (changes == u"deadline"_s) {
        QCOMPARE(stored.ChangeNote, u"срок: 11.03.2024 10:00 → 18.03.2024 10:00"_s);
        QCOMPARE(Sql(StorePath(), {u"SELECT what || '|' || value_name || '|' || old_value || '|' "
                                   u"|| new_value || '|' || changed_at FROM notice_changes"_s})
                     .toString(),
                 u"deadline|deadline|11.03.2024 10:00|18.03.2024 10:00|"_s +
                     NoticeStoreTime(tuesday));
    }
    if (changes == u"status"_s)
        QCOMPARE(stored.ChangeNote, u"статус: Подача заявок → Отменена"_s);
}

void TestNoticeStore::changesGatherUntilOpened() {
    // Two changes the user has not opened are both told; once opened, the next change is told
    // alone.
    NoticeRecord row = Row(u"1"_s, u"Бумага"_s);
    TNoticeStore store;
    store.Open(StorePath());
    // The same row is changed step by step and recorded again, so each record differs from the one
    // before in one value only.
    store.Record(row, Paper, u"бумага"_s, true, u"log-1.txt"_s, u"/f.csv"_s, Monday);
    row[NoticeColumn::Deadline] = u"18.03.2024 10:00"_s;
    store.Record(row, Paper, u"бумага"_s, true, u"log-2.txt"_s, u"/f.csv"_s, Monday.addDays(1));
    row[NoticeColumn::Price] = u"1 800,00"_s;
    store.Record(row, Paper, u"бумага"_s, true, u"log-3.txt"_s, u"/f.csv"_s, Monday.addDays(2));
    StoredNotice stored = *store.Find(Paper);
    QCOMPARE(stored.Edition, 3);
    QCOMPARE(stored.Changes, u"deadline,price"_s);
    // An empty old value is shown as a dash. The lines stand one per change, the older first.
    QCOMPARE(stored.ChangeNote, u"срок: — → 18.03.2024 10:00\nцена: 1 500,00 → 1 800,00"_s);
    store.Commit();
    // Stands for the user opening the notice: mark 1 is Viewed. This is what makes the next change
    // start a new note instead of adding to the old one.
    Sql(StorePath(), {u"UPDATE notices SET mark = 1"_s});
    row[NoticeColumn::Price] = u"1 700,00"_s;
    store.Record(row, Paper, u"бумага"_s, true, u"log-4.txt"_s, u"/f.csv"_s, Monday.addDays(3));
    stored = *store.Find(Paper);
    QCOMPARE(stored.Edition, 4);
    QCOMPARE(stored.Changes, u"price"_s);
    // The old price is that of the last edition, 1 800,00, and not the 1 500,00 of the first.
    QCOMPARE(stored.ChangeNote, u"цена: 1 800,00 → 1 700,00"_s);
    QCOMPARE(stored.Mark, NoticeMark::New);
}

void TestNoticeStore::firstVersionMigrates() {
    // A store as version 1 left it, with a notice read and one from seen.sqlite (no values).
    QStringList v1 = NoticeStoreMigrations()[0];
    v1 << u"UPDATE store_version SET version = 1"_s;
    for (const QString &number : {u"1"_s, u"2"_s}) {
        const QString url = number == u"1"_s ? Paper : QString();
        // Both strings go to one arg() call, which puts them in within a single pass. First and
        // last sighting differ by a day, so that the last check can tell which of them was used.
        v1 << u"INSERT INTO notices (notice_key, number, title, url, deadline, first_seen, "
              u"last_seen, mark) VALUES ('/epz/view.html?regNumber=%1', '%1', 'Бумага', '%2', "
              u"'11.03.2024 10:00', '2024-03-04T06:00:00.000+03:00', "
              u"'2024-03-05T06:00:00.000+03:00', 1)"_s.arg(number, url);
    }
    Sql(StorePath(), v1);

    TNoticeStore store;
    store.Open(StorePath());
    QCOMPARE(Sql(StorePath(), {u"SELECT version FROM store_version"_s}).toInt(),
             NoticeStoreVersion);
    const StoredNotice before = *store.Find(Paper);
    QCOMPARE(before.Edition, 1);
    QCOMPARE(before.Changes, QString());
    QCOMPARE(before.Listed.Updated, QString());
    // The migration itself writes no editions: an old notice reads as edition 1 with nothing
    // beside it until it changes.
    QCOMPARE(Sql(StorePath(), {u"SELECT count(*) FROM notice_editions"_s}).toInt(), 0);
    // A change to it keeps its values as its first edition, seen when it was first seen.
    NoticeRecord moved = Row(u"1"_s, u"Бумага"_s);
    moved[NoticeColumn::Deadline] = u"18.03.2024 10:00"_s;
    // Row() fills price and customer, which the version 1 rows lack. Cleared, they leave the
    // deadline as the only difference; otherwise more kinds than Deadline would be reported.
    moved[NoticeColumn::Price] = QString();
    moved[NoticeColumn::Customer] = QString();
    QCOMPARE(store.Record(moved, Paper, u"бумага"_s, true, u"log-1.txt"_s, u"/f.csv"_s).Changes,
             QList<ChangeKind>{ChangeKind::Deadline});
    store.Commit();
    // The inner query sorts the rows before group_concat joins them.
    QCOMPARE(
        Sql(StorePath(), {u"SELECT group_concat(edition || ' ' || deadline, '|') FROM "
                          u"(SELECT edition, deadline FROM notice_editions ORDER BY edition)"_s})
            .toString(),
        u"1 11.03.2024 10:00|2 18.03.2024 10:00"_s);
    QCOMPARE(
        Sql(StorePath(), {u"SELECT seen_at FROM notice_editions WHERE edition = 1"_s}).toString(),
        u"2024-03-04T06:00:00.000+03:00"_s);
}

void TestNoticeStore::typedCopies_data() {
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("placed");
    QTest::addColumn<QString>("deadline");
    QTest::addColumn<QVariant>("priceValue"); // null for none
    QTest::addColumn<QString>("placedOn");
    QTest::addColumn<QString>("deadlineAt");

    // Spaces group the digits and a comma marks the decimals: 1 234 567,89 becomes 1234567.89. The
    // zone in brackets is dropped from the deadline, with no shift of the hour.
    QTest::newRow("portal's own") << u"1 234 567,89"_s << u"05.03.2024"_s
                                  << u"09.10.2026 10:00 (МСК+2)"_s << QVariant(1234567.89)
                                  << u"2024-03-05"_s << u"2026-10-09T10:00"_s;
    // A no-break space groups digits too, and a point is taken as well as a comma. A time after
    // the placing date is cut off, and 29 February is accepted because 2024 is a leap year.
    QTest::newRow("no-break spaces, time without zone")
        << u"89\u00A0500.50"_s << u"05.03.2024 17:45"_s << u"29.02.2024 23:59"_s
        << QVariant(89500.5) << u"2024-03-05"_s << u"2024-02-29T23:59"_s;
    // A deadline without a time stays a bare date; no midnight is made up for it.
    QTest::newRow("a bare date deadline")
        << u"77"_s << u""_s << u"11.03.2024"_s << QVariant(77.0) << u""_s << u"2024-03-11"_s;
    // Words before a number, a day that does not exist and an hour of one digit each give no copy
    // at all, not a guess.
    QTest::newRow("text that only looks like them")
        << u"около 100"_s << u"31.02.2024"_s << u"11.03.2024 9:00"_s << QVariant() << u""_s
        << u""_s;
    // The price has 16 digits, the day has one, and the bracketed zone is not of the accepted
    // form: three more texts that are kept as they are but get no typed copy.
    QTest::newRow("too many digits for a number")
        << u"1234567890123456"_s << u"5.03.2024"_s << u"11.03.2024 09:00 (UTC)"_s << QVariant()
        << u""_s << u""_s;
}

void TestNoticeStore::typedCopies() {
    QFETCH(QString, price);
    QFETCH(QString, placed);
    QFETCH(QString, deadline);
    QFETCH(QVariant, priceValue);
    QFETCH(QString, placedOn);
    QFETCH(QString, deadlineAt);

    NoticeRecord row = Row(u"0373100000124000001"_s, u"Бумага ОФИСНАЯ"_s);
    row[NoticeColumn::Price] = price;
    row[NoticeColumn::Placed] = placed;
    row[NoticeColumn::Deadline] = deadline;
    {
        TNoticeStore store;
        store.Open(StorePath());
        store.Record(row, Paper, u"бумага"_s, true, u"log-1.txt"_s, u"/f.csv"_s);
        // The values stay as the result file has them.
        QCOMPARE(store.Find(Paper)->Row.Values, row.Values);
    }
    // As the other readers of the file see the columns: a number or NULL, text or NULL.
    const auto column = [&](const QString &name) {
        return Sql(StorePath(), {u"SELECT "_s + name + u" FROM notices"_s});
    };
    if (priceValue.isValid()) {
        QCOMPARE(Sql(StorePath(), {u"SELECT typeof(price_value) FROM notices"_s}).toString(),
                 u"real"_s);
        QCOMPARE(column(u"price_value"_s).toDouble(), priceValue.toDouble());
    } else {
        QVERIFY(column(u"price_value"_s).isNull());
    }
    QCOMPARE(column(u"placed_on"_s).toString(), placedOn);
    // toString() gives an empty text for NULL and for an empty string alike; isNull() tells them
    // apart, and the column must hold NULL.
    QCOMPARE(column(u"placed_on"_s).isNull(), placedOn.isEmpty());
    QCOMPARE(column(u"deadline_at"_s).toString(), deadlineAt);
    QCOMPARE(column(u"deadline_at"_s).isNull(), deadlineAt.isEmpty());
    // Number, title and customer, in lower case and joined by spaces. Cyrillic is lowered too,
    // which SQLite's built-in lower() does not do, as it folds only ASCII letters.
    QCOMPARE(column(u"search_text"_s).toString(),
             u"0373100000124000001 бумага офисная гбоу школа № 5"_s);
}

void TestNoticeStore::commitsWhenAsked() {
    // Counts through another connection, so a record still inside the store's transaction is not
    // counted.
    const auto count = [&] {
        return Sql(StorePath(), {u"SELECT count(*) FROM notices"_s}).toInt();
    };
    TNoticeStore store;
    store.Open(StorePath());
    store.Record(Row(u"1"_s, u"Бумага"_s), Paper, u"бумага"_s, true, u"log-1.txt"_s, u"/f.csv"_s);
    QCOMPARE(count(), 0); // gathered in one transaction
    store.Commit();
    QCOMPARE(count(), 1);
    const QString second = u"https://h.example/n?id=2"_s;
    store.Record(Row(u"2"_s, u"Мел"_s, second), second, u"мел"_s, true, u"log-1.txt"_s,
                 u"/f.csv"_s);
    // Close commits what is pending: the second notice gets no Commit of its own.
    store.Close();
    QCOMPARE(count(), 2);
}

void TestNoticeStore::newAndKnownInAnyOrder() {
    // The insert or the look-up goes first by how the last notice went: new and known notices in
    // any order come out the same.
    TNoticeStore store;
    store.Open(StorePath());
    // The order puts a new notice after a new one, a new one after a known one, a known one after
    // a new one, and a change between two known ones, so that whichever step is tried first is at
    // times the wrong one.
    const QList<std::tuple<int, QString, RecordOutcome::Kind>> notices{
        {1, u"Бумага"_s, RecordOutcome::Added}, {1, u"Бумага"_s, RecordOutcome::Known},
        {2, u"Мел"_s, RecordOutcome::Added},    {3, u"Уголь"_s, RecordOutcome::Added},
        {2, u"Мел"_s, RecordOutcome::Known},    {2, u"Мел белый"_s, RecordOutcome::Changed},
        {3, u"Уголь"_s, RecordOutcome::Known},  {4, u"Ведро"_s, RecordOutcome::Added},
        {4, u"Ведро"_s, RecordOutcome::Known}};
    for (const auto &[id, title, expected] : notices) {
        const QString url = u"https://h.example/n?id=%1"_s.arg(id);
        QCOMPARE(store
                     .Record(Row(QString::number(id), title, url), url, u"бумага"_s, true,
                             u"log-1.txt"_s, u"/f.csv"_s)
                     .What,
                 expected);
        // Found before any commit: the store sees its own pending writes.
        QCOMPARE(store.Find(url)->Row[NoticeColumn::Title], title);
    }
    store.Close();
    // Nine records of four notices leave four rows; a wrong first step may not leave a duplicate.
    QCOMPARE(Sql(StorePath(), {u"SELECT count(*) FROM notices"_s}).toInt(), 4);
}

void TestNoticeStore::resultFileReadsBack_data() {
    QTest::addColumn<QStringList>("values"); // of the one row after the card's
    // A semicolon separates the values in the file and double quotes enclose them, so a value made
    // of these characters is where writing and reading could disagree.
    QTest::newRow("quotes and separators")
        << QStringList{u"\"Рога\" и копыта"_s, u";"_s, u"\"\""_s, u"a\";\"b"_s};
    QTest::newRow("formula-like and empty") << QStringList{u"=1+1"_s, u""_s, u"-2*21"_s};
    QTest::newRow("control characters and letters outside the code page")
        << QStringList{u"строка\r\nвторая"_s, u"₽ 100"_s, u"tab\there"_s};
}

void TestNoticeStore::resultFileReadsBack() {
    QFETCH(QStringList, values);
    NoticeRecord odd = Row(u"2"_s, u"Мел"_s);
    for (int i = 0; i < values.size(); ++i)
        odd.Values[size_t(3 + i)] = values[i];
    const QList<NoticeRecord> written{Row(u"1"_s, u"Бумага"_s), odd};
    TResultFile file;
    file.OpenResultFile(m_dir->path() + u'/', u"f.csv"_s);
    for (const NoticeRecord &row : written)
        file.WriteNoticeRow(row);
    file.CloseResultFile();

    ResultFileRows read;
    QVERIFY(ReadResultFile(m_dir->path() + u"/f.csv"_s, read, nullptr));
    QCOMPARE(read.Skipped, 0);
    QCOMPARE(read.Rows.size(), written.size());
    // What the file holds, character for character, as a spreadsheet would read it.
    for (qsizetype r = 0; r < written.size(); ++r)
        QCOMPARE(ResultLine(read.Rows[r].Values), ResultLine(written[r].Values));
    QCOMPARE(read.Rows[1].Values[3], SafeCsvValue(values[0]));

    // A row cut short by a full disk is no row.
    const QByteArray content = ReadAll(m_dir->path() + u"/f.csv"_s);
    // Five bytes off the end damage only the last row. It is counted as skipped, and the whole row
    // before it is still read.
    const ResultFileRows cut = ParseResultFile(content.left(content.size() - 5));
    QCOMPARE(cut.Rows.size(), 1);
    QCOMPARE(cut.Skipped, 1);
}

void TestNoticeStore::recoversTheRowsOfAKilledRun() {
    const QString folder = m_dir->path() + u'/';
    const auto url = [](int i) {
        return u"https://127.0.0.1:40001/epz/view.html?regNumber=%1"_s.arg(i);
    };
    QList<NoticeRecord> rows;
    // The titles hold quotes and a semicolon, so recovery has to go through the real parsing of
    // the file and not a plain split.
    for (int i = 1; i <= 4; ++i)
        rows << Row(QString::number(i), u"Заявка \"%1\"; с кавычками"_s.arg(i), url(i));
    rows[3][NoticeColumn::Title].clear(); // a page that was not read
    {
        TResultFile file;
        file.OpenResultFile(folder, u"killed.csv"_s);
        TNoticeStore store;
        store.Open(StorePath());
        // Notes which file belongs to which run before any row is written; without this note a
        // later start could not tell where to look for the rows.
        store.StartRun(u"log-7.txt"_s, folder + u"killed.csv"_s);
        // An earlier clean run left its file too.
        store.StartRun(u"log-6.txt"_s, folder + u"clean.csv"_s);
        // A run is ended by the path of its result file.
        store.EndRun(folder + u"clean.csv"_s);
        // A run gone before its rows reached any file.
        store.StartRun(u"log-8.txt"_s, folder + u"gone.csv"_s);
        for (const NoticeRecord &row : std::as_const(rows))
            file.WriteNoticeRow(row);
        // The rows reach the disk before the store commits them, so after a kill the file holds at
        // least what the store holds.
        file.Sync();
        store.Record(rows[0], url(1), u"кавычки"_s, true, u"log-7.txt"_s, folder + u"killed.csv"_s);
        store.Commit();
        store.Record(rows[1], url(2), u"кавычки"_s, true, u"log-7.txt"_s, folder + u"killed.csv"_s);
        // Killed here: the last records were never committed, the run never ended.
        store.Close();
        // Close commits the second record, which a killed process would not have done. Deleting it
        // brings back the state after a kill: four rows in the file, one in the store.
        Sql(StorePath(), {u"DELETE FROM notices WHERE number = '2'"_s});
    }
    // The clean run's file holds a row the store must not take: it ended.
    {
        TResultFile clean;
        clean.OpenResultFile(folder, u"clean.csv"_s);
        clean.WriteNoticeRow(Row(u"9"_s, u"Уголь"_s, url(9)));
    }

    TNoticeStore store;
    store.Open(StorePath());
    const RecoveredRows recovered = store.RecoverUnendedRuns();
    // Rows 2, 3 and 4. Row 1 was committed before the kill and is not counted again.
    QCOMPARE(recovered.Rows, 3);
    QCOMPARE(recovered.Files, QStringList{folder + u"killed.csv"_s});
    // The file gone.csv was never made. It is listed neither as read nor as unreadable, so a run
    // that ended before writing anything causes no complaint.
    QVERIFY(recovered.Unreadable.isEmpty());
    QVERIFY(!store.Find(url(9)));
    for (int i = 0; i < rows.size(); ++i) {
        const StoredNotice stored = *store.Find(url(i + 1));
        QCOMPARE(stored.Row.Values, rows[i].Values);
        // Rows taken in belong to the run that found them, log-7.txt, and not to the start that
        // recovered them.
        QCOMPARE(stored.FirstRun, u"log-7.txt"_s);
        QCOMPARE(stored.FirstFile, folder + u"killed.csv"_s);
        // The fourth row has an empty title, and from that the store tells that its page was not
        // read.
        QCOMPARE(stored.Recognised, i != 3);
        // The phrase of a taken-in row is unknown; a committed record keeps its own.
        QCOMPARE(stored.Phrases, i == 0 ? QStringList{u"кавычки"_s} : QStringList());
    }
    // Every unended run is ended now: nothing is taken twice.
    QCOMPARE(store.RecoverUnendedRuns().Rows, 0);
    QCOMPARE(Sql(StorePath(), {u"SELECT count(*) FROM store_runs WHERE ended = 0"_s}).toInt(), 0);
}

// The store's statements on a file go to SQLite directly: what they bind, read and report must
// be what Qt SQL's query binds, reads and reports on the same file.
void TestNoticeStore::storeQueryAgreesWithQtSql() {
    // A null string, an empty string, typed nulls, a real, an integer and a boolean. The first two
    // differ: the null string is stored as NULL, the empty one as text.
    const QList<QVariant> bound{QString(),
                                u""_s,
                                u"Бумага «А4»"_s,
                                QVariant(QMetaType::fromType<QString>()),
                                QVariant(QMetaType::fromType<double>()),
                                1500.5,
                                7,
                                true};
    TStoreConnection connection;
    QVERIFY(connection.OpenFile(m_dir->filePath(u"both.sqlite"_s), QString(), nullptr));
    {
        // Both queries use this one connection, so they work on the same file and inside the same
        // transaction, if there is one.
        QSqlDatabase db = connection.Database();
        QSqlQuery qt(db);
        // Column v has no declared type, so SQLite keeps the type of what was bound instead of
        // converting it. Column w exists to make an insert fail further down.
        QVERIFY(qt.exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY, v, w TEXT NOT NULL)"_s));
        const QString insert = u"INSERT INTO t (id, v, w) VALUES (?, ?, ?)"_s;
        TStoreQuery ours(connection, insert);
        QVERIFY(ours.Prepared());
        QVERIFY(qt.prepare(insert));
        for (int i = 0; i < bound.size(); ++i) {
            // The store's query takes the even ids and Qt's the odd ones. Sorted by id, the two
            // copies of each value stand next to each other, which is why every type below appears
            // twice.
            ours.Bind(0, 2 * i);
            ours.Bind(1, bound[i]);
            ours.Bind(2, u"w"_s);
            QVERIFY(ours.Exec());
            QCOMPARE(ours.RowsAffected(), 1);
            qt.bindValue(0, 2 * i + 1);
            qt.bindValue(1, bound[i]);
            qt.bindValue(2, u"w"_s);
            QVERIFY(qt.exec());
        }
        // Each value stored alike, and read back alike by either.
        const QString select = u"SELECT v, typeof(v) FROM t ORDER BY id"_s;
        TStoreQuery read(connection, select);
        QVERIFY(read.Exec());
        QSqlQuery qtRead(db);
        QVERIFY(qtRead.exec(select));
        QStringList types;
        for (int i = 0; i < 2 * bound.size(); ++i) {
            QVERIFY(read.Next());
            QVERIFY(qtRead.next());
            QVERIFY(read.IsValid());
            QCOMPARE(read.Value(0), qtRead.value(0));
            QCOMPARE(read.IsNull(0), qtRead.isNull(0));
            types << read.Value(1).toString();
        }
        QVERIFY(!read.Next());
        // After the last row the query no longer stands on a row, as IsValid() must say.
        QVERIFY(!read.IsValid());
        QCOMPARE(types,
                 (QStringList{u"null"_s, u"null"_s, u"text"_s, u"text"_s, u"text"_s, u"text"_s,
                              u"null"_s, u"null"_s, u"null"_s, u"null"_s, u"real"_s, u"real"_s,
                              u"integer"_s, u"integer"_s, u"integer"_s, u"integer"_s}));
        // A failure says what SQLite said, as Qt SQL does.
        ours.Bind(0, 100);
        ours.Bind(1, u"v"_s);
        // A null string is bound as NULL, which column w refuses. The id 100 is not in use, so
        // this is the only reason to fail; Qt's query gets 101 for the same purpose.
        ours.Bind(2, QString());
        qt.bindValue(0, 101);
        qt.bindValue(1, u"v"_s);
        qt.bindValue(2, QString());
        QVERIFY(!ours.Exec());
        QVERIFY(!qt.exec());
        QCOMPARE(ours.LastError().databaseText(), qt.lastError().databaseText());
        QVERIFY(ours.LastError().databaseText().contains(u"NOT NULL"_s));
        QCOMPARE(ours.LastError().nativeErrorCode(), qt.lastError().nativeErrorCode());
        // Prepared again after the failure, and a statement SQLite refuses says so.
        ours.Bind(0, 102);
        ours.Bind(2, u"w"_s);
        QVERIFY(ours.Exec());
        QVERIFY(!ours.LastError().isValid());
        // SQLite refuses an unknown column while preparing, so the failure shows before any Exec.
        TStoreQuery wrong(connection, u"SELECT nothing FROM t"_s);
        QVERIFY(!wrong.Prepared());
        QVERIFY(wrong.LastError().databaseText().contains(u"nothing"_s));
        // A statement outlived by its connection's close lets go of it first, and then fails
        // instead of touching a closed handle.
        qt = QSqlQuery();
        qtRead = QSqlQuery();
        db = QSqlDatabase();
        connection.Close();
        QVERIFY(!ours.Prepared());
        ours.Bind(0, 103);
        QVERIFY(!ours.Exec());
        QVERIFY(!read.Next());
    }
}

// Starts the tests with a core application and no windows. The generated moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNoticeStore)
#include "tst_noticestore.moc"
