// The notice store's migrations: each version's statements stay as that version shipped them, the
// schema has a column for each of a notice's values, and two programs that open an old store at
// once (the "Заявки" tab and a run) both get it, brought up once.

#include "scraper/store/noticeschema.h"
#include "scraper/store/storeconnection.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <latch>
#include <thread>

using namespace foltrin;
using namespace Qt::StringLiterals;

namespace {

// SHA-256 of each version's statements, one per line, as the version shipped. A version whose
// hash changes makes a store created now differ from one migrated from it: a change to the
// schema is a version of its own, with a row here.
constexpr const char *ShippedVersions[] = {
    "e8214dbf5b456315d6af5372583ff08dfafe42408ff9165d5b81b07e3b6675e6",
    "a186725893f7e02a9956acc427d26a95d8b0a6b4b21a314f10dec87249b48355",
    "62fb90f6d27d95e22484597a36ce0ea5ec55179a5a1565bc2332449a106e1999",
    "cc82f4db506d75acbe5a5b43ee28014566e7dbda83cb489d5327ee315fbd17f0",
};

// Runs statements on the store through a connection of its own; false with the failing statement
// on the test's output.
bool Exec(const QString &path, const QStringList &statements) {
    TStoreConnection connection;
    QString error;
    if (!connection.OpenFile(path, QString(), &error)) {
        qWarning("%s: %s", qPrintable(path), qPrintable(error));
        return false;
    }
    QSqlDatabase db = connection.Database();
    QSqlQuery query(db);
    for (const QString &statement : statements) {
        if (!query.exec(statement)) {
            qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
            return false;
        }
    }
    return true;
}

QString NoticeInsert(const QString &number) {
    return u"INSERT INTO notices (notice_key, number, title, first_seen, last_seen) VALUES "
           u"('/view.html?regNumber=%1', '%1', 'Бумага', '2024-03-04T06:00:00.000+03:00', "
           u"'2024-03-04T06:00:00.000+03:00')"_s.arg(number);
}

// The first column of each row.
QStringList Column(QSqlDatabase &db, const QString &sql) {
    QStringList values;
    QSqlQuery query(db);
    if (!query.exec(sql))
        qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    while (query.next())
        values << query.value(0).toString();
    return values;
}

// What a program that opens the store does first, on a thread of its own: its own connection,
// which waits up to 5 s for another's lock.
struct TOpener {
    int Found = -2;
    QString Error;

    void Migrate(const QString &path, std::latch &ready) {
        TStoreConnection connection;
        const bool opened = connection.OpenFile(path, u"QSQLITE_BUSY_TIMEOUT=5000"_s, &Error);
        ready.arrive_and_wait();
        if (!opened)
            return;
        QSqlDatabase db = connection.Database();
        Found = MigrateStore(db, &Error);
    }
};

} // namespace

class TestMigrations : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void shippedVersionsUnchanged_data();
    void shippedVersionsUnchanged();
    void everyValueHasItsColumns();
    void twoOpenAnOldStoreAtOnce_data();
    void twoOpenAnOldStoreAtOnce();
};

void TestMigrations::shippedVersionsUnchanged_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("hash");
    for (int i = 0; i < int(std::size(ShippedVersions)); ++i)
        QTest::addRow("version %d", i + 1) << i + 1 << QByteArray(ShippedVersions[i]);
}

void TestMigrations::shippedVersionsUnchanged() {
    QFETCH(int, version);
    QFETCH(QByteArray, hash);
    QCOMPARE(NoticeStoreMigrations().size(), NoticeStoreVersion);
    QVERIFY2(std::size(ShippedVersions) == size_t(NoticeStoreVersion),
             "each version needs its row in ShippedVersions");
    const QStringList &statements = NoticeStoreMigrations()[version - 1];
    const QByteArray text = statements.join(u'\n').toUtf8();
    QVERIFY2(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex() == hash,
             qPrintable(u"version %1 is not what it shipped as:\n"_s.arg(version) +
                        QString::fromUtf8(text)));
}

// A value added to a notice needs its columns in a version of its own: neither the first
// version's table nor the editions' grows with the record.
void TestMigrations::everyValueHasItsColumns() {
    QTemporaryDir dir;
    TStoreConnection connection;
    QVERIFY(connection.OpenFile(dir.filePath(u"notices.sqlite"_s), QString(), nullptr));
    QSqlDatabase db = connection.Database();
    QString error;
    QCOMPARE(MigrateStore(db, &error), 0);
    for (const QString &table : {u"notices"_s, u"notice_editions"_s}) {
        const QStringList columns =
            Column(db, u"SELECT name FROM pragma_table_info('%1')"_s.arg(table));
        for (int i = 0; i < NoticeColumnCount; ++i) {
            const QString column = NoticeStoreColumn(NoticeColumn(i));
            QVERIFY2(columns.contains(column), qPrintable(table + u": no "_s + column));
        }
    }
}

void TestMigrations::twoOpenAnOldStoreAtOnce_data() {
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("held"); // a third program writes into the store as they start
    QTest::newRow("side by side") << u"wal"_s << false;
    QTest::newRow("while a run records a notice") << u"wal"_s << true;
    QTest::newRow("while a run records a notice, rollback journal") << u"delete"_s << true;
}

// A deferred transaction that has read the version cannot wait for another's write lock: one of
// the two failed with "database is locked". Each waits for the other now and finds the store
// current once it gets its turn.
void TestMigrations::twoOpenAnOldStoreAtOnce() {
    QFETCH(QString, journal);
    QFETCH(bool, held);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"notices.sqlite"_s);
    QVERIFY(Exec(
        path, QStringList{u"PRAGMA journal_mode=%1"_s.arg(journal)} + NoticeStoreMigrations()[0] +
                  QStringList{u"UPDATE store_version SET version = 1"_s, NoticeInsert(u"1"_s)}));

    TStoreConnection run;
    QVERIFY(run.OpenFile(path, QString(), nullptr));
    QSqlDatabase runDb = run.Database();
    QSqlQuery runQuery(runDb);
    if (held) {
        QVERIFY(runQuery.exec(u"BEGIN IMMEDIATE"_s));
        QVERIFY(runQuery.exec(NoticeInsert(u"2"_s)));
    }
    TOpener openers[2];
    std::latch ready(3);
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] { openers[i].Migrate(path, ready); });
    ready.arrive_and_wait();
    if (held) {
        // Long enough for both to read the version under a deferred transaction.
        QThread::msleep(300);
        QVERIFY2(runQuery.exec(u"COMMIT"_s), qPrintable(runQuery.lastError().text()));
    }
    for (std::thread &thread : threads)
        thread.join();

    QVERIFY2(openers[0].Error.isEmpty(), qPrintable(openers[0].Error));
    QVERIFY2(openers[1].Error.isEmpty(), qPrintable(openers[1].Error));
    QList<int> found{openers[0].Found, openers[1].Found};
    std::sort(found.begin(), found.end());
    QCOMPARE(found, (QList<int>{1, NoticeStoreVersion}));
    QCOMPARE(Column(runDb, u"SELECT version FROM store_version"_s),
             QStringList{QString::number(NoticeStoreVersion)});
    QCOMPARE(Column(runDb, u"SELECT number || ' ' || edition FROM notices ORDER BY number"_s),
             held ? (QStringList{u"1 1"_s, u"2 1"_s}) : QStringList{u"1 1"_s});
}

QTEST_GUILESS_MAIN(TestMigrations)
#include "tst_migrations.moc"
