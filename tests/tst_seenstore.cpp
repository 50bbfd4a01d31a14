// seen.sqlite, as earlier versions left it: read whatever origin a URL has, never written; and a
// file that is no store is an error that names it.

#include "scraper/common/runerror.h"
#include "scraper/store/seenstore.h"
#include "scraper/store/storeconnection.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace foltrin;

namespace {

// An unreadable file gives the same empty bytes as an empty one, so comparing two results means
// something only when the file is known to have content.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// seen.sqlite as earlier versions wrote it: key, number, title, first and last seen.
void WriteStore(const QString &path, const QList<QStringList> &rows) {
    // Declared before the query, so the query is destroyed first; a QSqlQuery must not outlive the
    // connection it runs on.
    TStoreConnection connection;
    // A failing QVERIFY returns from this helper only. The failure is recorded, but the calling
    // test goes on.
    QVERIFY(connection.OpenFile(path, QString(), nullptr));
    QSqlQuery query(connection.Database());
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE seen_notices (url_key TEXT PRIMARY KEY NOT "
                                      "NULL, number TEXT NOT NULL, title TEXT NOT NULL, "
                                      "first_seen TEXT NOT NULL, last_seen TEXT NOT NULL)")));
    for (const QStringList &row : rows) {
        // Preparing again for each row starts the positional values afresh. A row must hold
        // exactly five strings in column order; binding keeps quotes in a title out of the SQL
        // text.
        query.prepare(QStringLiteral("INSERT INTO seen_notices VALUES (?, ?, ?, ?, ?)"));
        for (const QString &value : row)
            query.addBindValue(value);
        QVERIFY(query.exec());
    }
}

} // namespace

// Qt Test runs a slot once for each row that its namesake ending in _data adds, and runs a slot
// without one once.
class TestSeenStore : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void key_data();
    void key();
    void readsWhatEarlierVersionsWrote();
    void openFailures_data();
    void openFailures();
};

// The key is the path with its query. Scheme, host, port and fragment drop out, so one notice has
// one key whichever origin served it.
void TestSeenStore::key_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");

    QTest::newRow("portal") << QStringLiteral("https://zakupki.example/epz/order/notice/ea44/view/"
                                              "common-info.html?regNumber=0373100000124000001")
                            << QStringLiteral("/epz/order/notice/ea44/view/"
                                              "common-info.html?regNumber=0373100000124000001");
    QTest::newRow("stand-in on a port, same notice")
        << QStringLiteral("https://127.0.0.1:8443/epz/order/notice/ea44/view/"
                          "common-info.html?regNumber=0373100000124000001")
        << QStringLiteral("/epz/order/notice/ea44/view/"
                          "common-info.html?regNumber=0373100000124000001");
    QTest::newRow("fragment is not part of the notice")
        << QStringLiteral("https://h.example/n.html?id=4#docs") << QStringLiteral("/n.html?id=4");
    QTest::newRow("no query") << QStringLiteral("http://h.example/223/purchase/4")
                              << QStringLiteral("/223/purchase/4");
}

void TestSeenStore::key() {
    QFETCH(QString, url);
    QFETCH(QString, key);
    QCOMPARE(TSeenStore::Key(url), key);
}

void TestSeenStore::readsWhatEarlierVersionsWrote() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/seen.sqlite");
    // Quotes and SQL in a title are data, nothing more.
    const QString odd = QStringLiteral("Мел \"белый\"'); DROP TABLE seen_notices; --");
    WriteStore(path, {{QStringLiteral("/epz/view.html?regNumber=1"), QStringLiteral("1"),
                       QStringLiteral("Бумага"), QStringLiteral("2024-03-04T06:00:00.000+03:00"),
                       QStringLiteral("2024-03-05T06:00:00.000+03:00")},
                      {QStringLiteral("/epz/view.html?regNumber=2"), QStringLiteral("2"), odd,
                       QStringLiteral("2024-03-04T06:00:00.000+03:00"),
                       QStringLiteral("2024-03-04T06:00:00.000+03:00")}});
    // Taken once WriteStore has returned and its connection is gone, so these are the bytes of the
    // finished file.
    const QByteArray before = ReadAll(path);
    {
        // The inner block destroys both stores before the last comparison, so a write made while
        // closing would be noticed too.
        TSeenStore store;
        store.Open(path);
        // Another origin, the same notice.
        QVERIFY(
            store.Contains(QStringLiteral("https://zakupki.example/epz/view.html?regNumber=1")));
        // The stored key ending in regNumber=1 is a prefix of this one, so a lookup by prefix
        // would wrongly find it.
        QVERIFY(
            !store.Contains(QStringLiteral("https://127.0.0.1:40001/epz/view.html?regNumber=11")));
        // Dereferenced unchecked: the Contains check above, for the same key, has already ended
        // the test if the notice is absent.
        const TSeenNotice paper =
            *store.Find(QStringLiteral("https://127.0.0.1:40001/epz/view.html?regNumber=1"));
        // 10800 seconds is the +03:00 offset of the stored text.
        const QDateTime monday(QDate(2024, 3, 4), QTime(6, 0), QTimeZone(10800));
        QCOMPARE(paper.Title, QStringLiteral("Бумага"));
        QCOMPARE(paper.FirstSeen, monday);
        QCOMPARE(paper.LastSeen, monday.addDays(1));
        const QList<TSeenRow> rows = store.Notices();
        // Checked before indexing, since rows[1] needs two entries. The key of regNumber=2 is
        // expected second.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].Key, QStringLiteral("/epz/view.html?regNumber=2"));
        QCOMPARE(rows[1].Title, odd);
        // A row carries the time as the stored text, offset included, whereas Find gives a
        // QDateTime.
        QCOMPARE(rows[1].LastSeen, QStringLiteral("2024-03-04T06:00:00.000+03:00"));

        // A second store on another file at the same time keeps to its own file.
        WriteStore(dir.path() + QStringLiteral("/other.sqlite"), {});
        // The first store is still open here. If the two shared a connection, this one would list
        // the two notices above instead of none.
        TSeenStore other;
        other.Open(dir.path() + QStringLiteral("/other.sqlite"));
        QVERIFY(other.Notices().isEmpty());
    }
    // Only read: the file is as it was.
    QCOMPARE(ReadAll(path), before);
}

void TestSeenStore::openFailures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // written to name unless empty
    QTest::addColumn<bool>("folder");        // name is a folder

    // 38 bytes repeated 200 times make 7600, well past the 100 bytes of an SQLite header, so the
    // file is refused for its content and not for being short.
    QTest::newRow("not a database")
        << QStringLiteral("seen.sqlite")
        << QByteArray("this is not an SQLite file, just text\n").repeated(200) << false;
    // The byte array leaves out the literal's closing zero, so 0xff stands where SQLite's 16-byte
    // signature ends in a zero.
    QTest::newRow("damaged database header")
        << QStringLiteral("seen.sqlite")
        << QByteArray("SQLite format 3").append(QByteArray(4096, '\xff')) << false;
    // Content must stay empty in a folder row, because the test would otherwise try to write a
    // file at the folder's path.
    QTest::newRow("folder in its place") << QStringLiteral("seen.sqlite") << QByteArray() << true;
    QTest::newRow("missing folder")
        << QStringLiteral("missing/seen.sqlite") << QByteArray() << false;
}

void TestSeenStore::openFailures() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, folder);

    QTemporaryDir dir;
    const QString path = dir.path() + u'/' + name;
    if (folder)
        QVERIFY(QDir().mkpath(path));
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
    }
    TSeenStore store;
    // A plain try block, because the message is examined as well as the type. QFAIL returns from
    // the test if Open succeeds.
    try {
        store.Open(path);
        QFAIL("opened what is no store");
    } catch (const RunError &e) {
        QVERIFY2(e.Message().contains(path), qPrintable(e.Message()));
    }
    // After a failed Open the store counts as closed, and a lookup throws instead of answering
    // that the notice was never seen.
    QVERIFY(!store.IsOpen());
    QVERIFY_THROWS_EXCEPTION(RunError, store.Contains(QStringLiteral("https://h.example/x")));
    // The file is left as it was for the user to look at.
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }
    // The same store opens a good file afterwards.
    WriteStore(dir.path() + QStringLiteral("/good.sqlite"), {});
    // Reuses the object whose Open just failed, so nothing left over from that attempt may block
    // the next one.
    store.Open(dir.path() + QStringLiteral("/good.sqlite"));
    QVERIFY(store.IsOpen());
}

QTEST_GUILESS_MAIN(TestSeenStore)
#include "tst_seenstore.moc"
