// The seen-notices store: what one run records, the next finds, whatever origin it uses; and a
// file that is no store is an error that names it.

#include "scraper/common/runerror.h"
#include "scraper/output/seenstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace foltrin;

class TestSeenStore : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void key_data();
    void key();
    void roundTrip();
    void openFailures_data();
    void openFailures();
};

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

void TestSeenStore::roundTrip() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/seen.sqlite");
    const QString paper = QStringLiteral("https://127.0.0.1:40001/epz/view.html?regNumber=1");
    // Quotes and SQL in a URL or title are data, nothing more.
    const QString odd = QStringLiteral("https://127.0.0.1:40001/epz/view.html?regNumber=2'); "
                                       "DROP TABLE seen_notices; --");
    const QDateTime monday(QDate(2024, 3, 4), QTime(6, 0), QTimeZone(10800));
    const QDateTime tuesday = monday.addDays(1);
    {
        TSeenStore store;
        store.Open(path);
        QVERIFY(!store.Contains(paper));
        store.Record(paper, QStringLiteral("0373100000124000001"), QStringLiteral("Бумага"),
                     monday);
        store.Record(odd, QStringLiteral("2"), QStringLiteral("Мел \"белый\"'"), monday);
        QVERIFY(store.Contains(paper));

        // A second store on another file at the same time keeps to its own file.
        TSeenStore other;
        other.Open(dir.path() + QStringLiteral("/other.sqlite"));
        QVERIFY(!other.Contains(paper));
    }
    TSeenStore store;
    store.Open(path);
    // Another origin, the same notice.
    const QString paperElsewhere =
        QStringLiteral("https://zakupki.example/epz/view.html?regNumber=1");
    QVERIFY(store.Contains(paperElsewhere));
    QVERIFY(!store.Contains(QStringLiteral("https://127.0.0.1:40001/epz/view.html?regNumber=11")));
    QCOMPARE(store.Find(odd)->Title, QStringLiteral("Мел \"белый\"'"));

    store.Record(paperElsewhere, QStringLiteral("0373100000124000001"), QStringLiteral("Бумага А4"),
                 tuesday);
    const TSeenNotice seen = *store.Find(paper);
    QCOMPARE(seen.Number, QStringLiteral("0373100000124000001"));
    QCOMPARE(seen.Title, QStringLiteral("Бумага А4"));
    QCOMPARE(seen.FirstSeen, monday);
    QCOMPARE(seen.LastSeen, tuesday);

    // A notice without number or title is still recorded.
    store.Record(QStringLiteral("https://h.example/x"), QString(), QString(), tuesday);
    QVERIFY(store.Contains(QStringLiteral("https://h.example/x")));
}

void TestSeenStore::openFailures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // written to name unless empty
    QTest::addColumn<bool>("folder");        // name is a folder

    QTest::newRow("not a database")
        << QStringLiteral("seen.sqlite")
        << QByteArray("this is not an SQLite file, just text\n").repeated(200) << false;
    QTest::newRow("damaged database header")
        << QStringLiteral("seen.sqlite")
        << QByteArray("SQLite format 3").append(QByteArray(4096, '\xff')) << false;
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
    try {
        store.Open(path);
        QFAIL("opened what is no store");
    } catch (const RunError &e) {
        QVERIFY2(e.Message().contains(path), qPrintable(e.Message()));
    }
    QVERIFY(!store.IsOpen());
    QVERIFY_THROWS_EXCEPTION(RunError, store.Contains(QStringLiteral("https://h.example/x")));
    // The file is left as it was for the user to look at.
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }
    // The same store opens a good file afterwards.
    store.Open(dir.path() + QStringLiteral("/good.sqlite"));
    QVERIFY(store.IsOpen());
}

QTEST_GUILESS_MAIN(TestSeenStore)
#include "tst_seenstore.moc"
