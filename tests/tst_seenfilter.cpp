// What a run does with the seen-notices store: records what it writes, skips what is known when
// only new notices are wanted, and carries on when the store fails, saying so once.

#include "scraper/runerror.h"
#include "scraper/seenfilter.h"

#include <QFile>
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
    void storeThatFailsDuringTheRun();

  private:
    TSeenFilter::AddLog Recorder() {
        return [this](const QString &line) { m_log.append(line); };
    }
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
    {
        TSeenFilter filter(StorePath(), onlyNew, Recorder());
        QVERIFY(filter.Recording());
        QCOMPARE(filter.Skip(KnownElsewhere), onlyNew);
        QVERIFY(!filter.Skip(Fresh));
        filter.Written(Fresh, QStringLiteral("2"), QStringLiteral("Мел"));
        // Another phrase finds the notice this run wrote.
        QCOMPARE(filter.Skip(Fresh), onlyNew);
    }
    const QStringList skipped{QStringLiteral("Пропускаем уже собранную заявку: ") + KnownElsewhere,
                              QStringLiteral("Пропускаем уже собранную заявку: ") + Fresh};
    QCOMPARE(m_log, onlyNew ? skipped : QStringList());
    // Either way the run recorded what it wrote.
    TSeenStore store;
    store.Open(StorePath());
    QCOMPARE(store.Find(Fresh)->Title, QStringLiteral("Мел"));
}

void TestSeenFilter::storeThatWillNotOpen_data() {
    QTest::addColumn<bool>("onlyNew");
    QTest::newRow("every notice: a warning, the run goes on") << false;
    QTest::newRow("only new: an error naming the file") << true;
}

void TestSeenFilter::storeThatWillNotOpen() {
    QFETCH(bool, onlyNew);
    QVERIFY(QFile::remove(StorePath()));
    QFile garbage(StorePath());
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();

    if (onlyNew) {
        try {
            TSeenFilter filter(StorePath(), true, Recorder());
            QFAIL("an only-new run went on without its store");
        } catch (const RunError &e) {
            QVERIFY2(e.Message().contains(StorePath()), qPrintable(e.Message()));
        }
        QVERIFY(m_log.isEmpty());
        return;
    }
    TSeenFilter filter(StorePath(), false, Recorder());
    QVERIFY(!filter.Recording());
    QCOMPARE(m_log.size(), 1);
    QVERIFY2(m_log[0].startsWith(QStringLiteral("Внимание: ")) && m_log[0].contains(StorePath()),
             qPrintable(m_log[0]));
    QVERIFY(!filter.Skip(Fresh));
    filter.Written(Fresh, QStringLiteral("2"), QStringLiteral("Мел"));
    QCOMPARE(m_log.size(), 1);
}

void TestSeenFilter::storeThatFailsDuringTheRun() {
    TSeenFilter filter(StorePath(), true, Recorder());
    {
        // Someone else breaks the store after the run opened it. (Once the run has recorded a
        // notice it holds the store's write lock until its next commit.)
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("x"));
        db.setDatabaseName(StorePath());
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("DROP TABLE seen_notices")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("x"));

    filter.Written(Fresh, QStringLiteral("2"), QStringLiteral("Мел"));
    const QString third = QStringLiteral("https://127.0.0.1:40001/epz/view.html?regNumber=3");
    QVERIFY(!filter.Skip(third));
    filter.Written(third, QStringLiteral("3"), QStringLiteral("Уголь"));
    filter.Written(QStringLiteral("https://127.0.0.1:40001/x"), QString(), QString());
    QCOMPARE(m_log.size(), 1);
    QVERIFY2(m_log[0].startsWith(QStringLiteral("Внимание: ")) && m_log[0].contains(StorePath()),
             qPrintable(m_log[0]));
    QVERIFY(!filter.Recording());
    // Within the run, what it wrote is still written once.
    QVERIFY(filter.Skip(Fresh));
    QVERIFY(filter.Skip(third));
}

QTEST_GUILESS_MAIN(TestSeenFilter)
#include "tst_seenfilter.moc"
