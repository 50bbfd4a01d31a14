// What a run does with the seen-notices store: records what it wrote and read once its row is on
// disk, skips what is known when only new notices are wanted, and, when the store fails, ends an
// only-new run or carries on saying so once.

#include "scraper/common/runerror.h"
#include "scraper/output/seenfilter.h"

#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace foltrin;

namespace {

const QString Known = QStringLiteral("https://127.0.0.1:40001/epz/view.html?regNumber=1");
const QString KnownElsewhere = QStringLiteral("https://zakupki.example/epz/view.html?regNumber=1");
const QString Fresh = QStringLiteral("https://127.0.0.1:40001/epz/view.html?regNumber=2");

} // namespace

class TestSeenFilter : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void skips_data();
    void skips();
    void storeThatWillNotOpen_data();
    void storeThatWillNotOpen();
    void storeThatFailsDuringTheRun_data();
    void storeThatFailsDuringTheRun();

  private:
    // The lines the filter has said so far.
    void Said(TSeenFilter &filter) { m_log << filter.TakeLines(); }
    QString StorePath() const { return m_dir->path() + QStringLiteral("/seen.sqlite"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_log;
};

void TestSeenFilter::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_log.clear();
    // An earlier run wrote one notice.
    TSeenStore store;
    store.Open(StorePath());
    store.Record(Known, QStringLiteral("1"), QStringLiteral("Бумага"));
}

void TestSeenFilter::skips_data() {
    QTest::addColumn<bool>("onlyNew");
    QTest::newRow("every notice, as always") << false;
    QTest::newRow("only new") << true;
}

void TestSeenFilter::skips() {
    QFETCH(bool, onlyNew);
    const QString unread = QStringLiteral("https://127.0.0.1:40001/epz/view.html?regNumber=7");
    const QString late = QStringLiteral("https://127.0.0.1:40001/epz/view.html?regNumber=8");
    {
        TSeenFilter filter(StorePath(), onlyNew);
        QVERIFY(filter.Recording());
        QCOMPARE(filter.Skip(KnownElsewhere), onlyNew);
        QVERIFY(!filter.Skip(Fresh));
        filter.Written(Fresh, QStringLiteral("2"), QStringLiteral("Мел"), true);
        filter.Written(unread, QString(), QString(), false);
        // Another phrase finds the notices this run wrote.
        QCOMPARE(filter.Skip(Fresh), onlyNew);
        QCOMPARE(filter.Skip(unread), onlyNew);
        filter.Durable();
        // Written, but its row never reached the disk: the run died or the disk filled up.
        filter.Written(late, QStringLiteral("8"), QStringLiteral("Уголь"), true);
        QCOMPARE(filter.NotRecorded(), 0);
        Said(filter);
    }
    const QStringList skipped{QStringLiteral("Пропускаем уже собранную заявку: ") + KnownElsewhere,
                              QStringLiteral("Пропускаем уже собранную заявку: ") + Fresh,
                              QStringLiteral("Пропускаем уже собранную заявку: ") + unread};
    QCOMPARE(m_log, onlyNew ? skipped : QStringList());
    // Either way the run recorded what it wrote and read, once its row was on disk; a page it
    // could not read is collected again by a later run.
    TSeenStore store;
    store.Open(StorePath());
    QCOMPARE(store.Find(Fresh)->Title, QStringLiteral("Мел"));
    QVERIFY(!store.Contains(unread));
    QVERIFY(!store.Contains(late));
}

void TestSeenFilter::storeThatWillNotOpen_data() {
    QTest::addColumn<bool>("onlyNew");
    QTest::addColumn<bool>("locked"); // else: not a store at all
    QTest::newRow("every notice: a warning, the run goes on") << false << false;
    QTest::newRow("only new: an error naming the file") << true << false;
    // A store that reads but cannot be written would let only-new write the same notices every
    // night.
    QTest::newRow("only new, another program holds the write lock") << true << true;
}

void TestSeenFilter::storeThatWillNotOpen() {
    QFETCH(bool, onlyNew);
    QFETCH(bool, locked);
    QSqlDatabase other;
    std::unique_ptr<QSqlQuery> lock;
    if (locked) {
        other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(StorePath());
        QVERIFY(other.open());
        lock = std::make_unique<QSqlQuery>(other);
        QVERIFY(lock->exec(QStringLiteral("BEGIN EXCLUSIVE")));
    } else {
        QVERIFY(QFile::remove(StorePath()));
        QFile garbage(StorePath());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'x'));
    }
    const auto release = qScopeGuard([&] {
        lock.reset();
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    });

    if (onlyNew) {
        try {
            TSeenFilter filter(StorePath(), true);
            QFAIL("an only-new run went on without its store");
        } catch (const SeenStoreError &e) {
            QVERIFY2(e.Message().contains(StorePath()), qPrintable(e.Message()));
        }
        QVERIFY(m_log.isEmpty());
        return;
    }
    TSeenFilter filter(StorePath(), false);
    Said(filter);
    QVERIFY(!filter.Recording());
    QCOMPARE(m_log.size(), 1);
    QVERIFY2(m_log[0].startsWith(QStringLiteral("Внимание: ")) && m_log[0].contains(StorePath()),
             qPrintable(m_log[0]));
    QVERIFY(!filter.Skip(Fresh));
    filter.Written(Fresh, QStringLiteral("2"), QStringLiteral("Мел"), true);
    filter.Durable();
    Said(filter);
    QCOMPARE(m_log.size(), 1);
    QCOMPARE(filter.NotRecorded(), 1); // for the summary
}

void TestSeenFilter::storeThatFailsDuringTheRun_data() {
    QTest::addColumn<bool>("onlyNew");
    QTest::newRow("every notice: one warning, the run goes on") << false;
    QTest::newRow("only new: the run ends with an error naming the file") << true;
}

void TestSeenFilter::storeThatFailsDuringTheRun() {
    QFETCH(bool, onlyNew);
    TSeenFilter filter(StorePath(), onlyNew);
    {
        // Someone else breaks the store after the run opened it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("x"));
        db.setDatabaseName(StorePath());
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("DROP TABLE seen_notices")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("x"));

    filter.Written(Fresh, QStringLiteral("2"), QStringLiteral("Мел"), true);
    const QString third = QStringLiteral("https://127.0.0.1:40001/epz/view.html?regNumber=3");
    if (onlyNew) {
        try {
            filter.Durable();
            QFAIL("an only-new run went on without its store");
        } catch (const SeenStoreError &e) {
            QVERIFY2(e.Message().contains(StorePath()), qPrintable(e.Message()));
        }
        Said(filter);
        QVERIFY(m_log.isEmpty());
        return;
    }
    filter.Durable();
    QVERIFY(!filter.Skip(third));
    filter.Written(third, QStringLiteral("3"), QStringLiteral("Уголь"), true);
    filter.Written(QStringLiteral("https://127.0.0.1:40001/x"), QString(), QString(), false);
    filter.Durable();
    Said(filter);
    QCOMPARE(m_log.size(), 1);
    QVERIFY2(m_log[0].startsWith(QStringLiteral("Внимание: ")) && m_log[0].contains(StorePath()),
             qPrintable(m_log[0]));
    QVERIFY(!filter.Recording());
    QCOMPARE(filter.NotRecorded(), 2);
}

QTEST_GUILESS_MAIN(TestSeenFilter)
#include "tst_seenfilter.moc"
