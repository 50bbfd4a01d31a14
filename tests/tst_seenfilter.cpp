// What a run does with the notice store: records what it wrote once its row is on disk, skips what
// is known and was read when only new notices are wanted, takes in the rows a killed run left out
// of the store, and, when the store fails, ends an only-new run or carries on saying so once.

#include "scraper/common/runerror.h"
#include "scraper/output/resultfile.h"
#include "scraper/run/storewords.h"
#include "scraper/store/seenfilter.h"

#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

namespace {

const QString Known = QStringLiteral("https://127.0.0.1:40001/epz/view.html?regNumber=1");
const QString KnownElsewhere = QStringLiteral("https://zakupki.example/epz/view.html?regNumber=1");
const QString Fresh = QStringLiteral("https://127.0.0.1:40001/epz/view.html?regNumber=2");

NoticeRecord Row(const QString &url, const QString &number, const QString &title) {
    NoticeRecord row;
    row[NoticeColumn::Url] = url;
    row[NoticeColumn::Number] = number;
    row[NoticeColumn::Title] = title;
    return row;
}

// The run wrote the notice's row; read: its number and title were found.
void Write(TSeenFilter &filter, const QString &url, const QString &number, const QString &title,
           bool read) {
    const NoticeRecord row = Row(url, number, title);
    const QString phrase = QStringLiteral("бумага");
    filter.Written({row, url, phrase, read});
}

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
    void killedRunTakenInByTheNext_data();
    void killedRunTakenInByTheNext();
    void laterListDateFetchedAgain_data();
    void laterListDateFetchedAgain();

  private:
    // The lines the filter has said so far.
    void Said(TSeenFilter &filter) { m_log << StoreNoteLines(filter.TakeNotes()); }
    QString StorePath() const { return m_dir->path() + QStringLiteral("/notices.sqlite"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_log;
};

void TestSeenFilter::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_log.clear();
    // An earlier run wrote one notice.
    TNoticeStore store;
    store.Open(StorePath());
    store.Record(Row(Known, QStringLiteral("1"), QStringLiteral("Бумага")), Known,
                 QStringLiteral("бумага"), true, QStringLiteral("log-1.txt"),
                 QStringLiteral("/one.csv"));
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
        Write(filter, Fresh, QStringLiteral("2"), QStringLiteral("Мел"), true);
        Write(filter, unread, QString(), QString(), false);
        // Another phrase finds the notices this run wrote.
        QCOMPARE(filter.Skip(Fresh), onlyNew);
        QCOMPARE(filter.Skip(unread), onlyNew);
        filter.Durable();
        // Written, but its row never reached the disk: the run died or the disk filled up.
        Write(filter, late, QStringLiteral("8"), QStringLiteral("Уголь"), true);
        QCOMPARE(filter.NotRecorded(), 0);
        Said(filter);
    }
    const QStringList skipped{QStringLiteral("Пропускаем уже собранную заявку: ") + KnownElsewhere,
                              QStringLiteral("Пропускаем уже собранную заявку: ") + Fresh,
                              QStringLiteral("Пропускаем уже собранную заявку: ") + unread};
    QCOMPARE(m_log, onlyNew ? skipped : QStringList());
    // Either way the run recorded what it wrote, once its row was on disk; a page it could not
    // read is recorded as such.
    {
        TNoticeStore store;
        store.Open(StorePath());
        QCOMPARE(store.Find(Fresh)->Row[NoticeColumn::Title], QStringLiteral("Мел"));
        QVERIFY(!store.Find(unread)->Recognised);
        QVERIFY(!store.Find(late));
    }
    // A later run skips what was read, and collects what was not: its layout may be mended.
    m_log.clear();
    TSeenFilter later(StorePath(), onlyNew);
    QCOMPARE(later.Skip(Fresh), onlyNew);
    QVERIFY(!later.Skip(unread));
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
    Write(filter, Fresh, QStringLiteral("2"), QStringLiteral("Мел"), true);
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
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("DROP TABLE notices")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("x"));

    Write(filter, Fresh, QStringLiteral("2"), QStringLiteral("Мел"), true);
    const QString third = QStringLiteral("https://127.0.0.1:40001/epz/view.html?regNumber=3");
    if (onlyNew) {
        QString cause;
        try {
            filter.Durable();
            QFAIL("an only-new run went on without its store");
        } catch (const SeenStoreError &e) {
            cause = e.Message();
            QVERIFY2(cause.contains(StorePath()), qPrintable(cause));
        }
        // The run's next look-up (a failure met while it looked ahead is met again in turn)
        // hears the same cause, not that the store is closed.
        try {
            filter.Skip(third);
            QFAIL("an only-new run went on without its store");
        } catch (const SeenStoreError &e) {
            QCOMPARE(e.Message(), cause);
        }
        Said(filter);
        QVERIFY(m_log.isEmpty());
        return;
    }
    filter.Durable();
    QVERIFY(!filter.Skip(third));
    Write(filter, third, QStringLiteral("3"), QStringLiteral("Уголь"), true);
    Write(filter, QStringLiteral("https://127.0.0.1:40001/x"), QString(), QString(), false);
    filter.Durable();
    Said(filter);
    QCOMPARE(m_log.size(), 1);
    QVERIFY2(m_log[0].startsWith(QStringLiteral("Внимание: ")) && m_log[0].contains(StorePath()),
             qPrintable(m_log[0]));
    QVERIFY(!filter.Recording());
    QCOMPARE(filter.NotRecorded(), 2);
}

void TestSeenFilter::killedRunTakenInByTheNext_data() {
    QTest::addColumn<bool>("closed"); // the run got to its end
    QTest::newRow("killed before its records were committed") << false;
    QTest::newRow("ended: nothing to take in") << true;
}

void TestSeenFilter::killedRunTakenInByTheNext() {
    QFETCH(bool, closed);
    const QString folder = m_dir->path() + u'/';
    const QString path = folder + QStringLiteral("run.csv");
    {
        auto filter = std::make_unique<TSeenFilter>(StorePath(), false);
        TResultFile file;
        file.OpenResultFile(folder, QStringLiteral("run.csv"));
        filter->StartRun(QStringLiteral("log-2.txt"), path);
        // The known notice comes with the values it has: no new edition to speak of.
        for (const auto &[url, number, title] :
             {std::tuple{Fresh, QStringLiteral("2"), QStringLiteral("Мел")},
              std::tuple{Known, QStringLiteral("1"), QStringLiteral("Бумага")}}) {
            const NoticeRecord row = Row(url, number, title);
            file.WriteNoticeRow(row);
            Write(*filter, url, number, title, true);
        }
        file.CloseResultFile(); // on disk, and then the kill: no record was committed
        if (closed) {
            filter->Durable();
            filter->Close();
        }
        Said(*filter);
        filter.reset();
    }
    TSeenFilter next(StorePath(), true);
    Said(next);
    // One line, for the one notice the store did not know.
    const QStringList expected{QStringLiteral("В базу собранных заявок добавлены строки "
                                              "прерванных запусков: 1 (из файлов ") +
                               path + u')'};
    QCOMPARE(m_log, closed ? QStringList() : expected);
    QVERIFY(next.Skip(Fresh));
}

QTEST_GUILESS_MAIN(TestSeenFilter)
void TestSeenFilter::laterListDateFetchedAgain_data() {
    QTest::addColumn<QString>("stored"); // the list date the store has for Known; empty: none
    QTest::addColumn<QString>("listed"); // what the list shows now
    QTest::addColumn<bool>("fetched");
    QTest::newRow("same date: skipped") << u"2024-03-05"_s << u"2024-03-05"_s << false;
    QTest::newRow("later date: fetched again") << u"2024-03-05"_s << u"2024-03-06"_s << true;
    QTest::newRow("earlier date: skipped") << u"2024-03-05"_s << u"2024-03-04"_s << false;
    QTest::newRow("list shows none: skipped") << u"2024-03-05"_s << QString() << false;
    // A notice known from before the store kept list dates is not fetched for the first date it
    // sees: that date is kept, and only a later one fetches it.
    QTest::newRow("none stored: skipped, date kept") << QString() << u"2024-03-06"_s << false;
}

void TestSeenFilter::laterListDateFetchedAgain() {
    QFETCH(QString, stored);
    QFETCH(QString, listed);
    QFETCH(bool, fetched);
    if (!stored.isEmpty()) {
        TNoticeStore store;
        store.Open(StorePath());
        store.Record(Row(Known, QStringLiteral("1"), QStringLiteral("Бумага")), Known,
                     QStringLiteral("бумага"), true, QStringLiteral("log-1.txt"),
                     QStringLiteral("/one.csv"), QDateTime::currentDateTime(), {stored, {}});
    }
    {
        TSeenFilter filter(StorePath(), true);
        QCOMPARE(filter.Skip(Known, {listed, {}}), !fetched);
        Said(filter);
        if (fetched) {
            const NoticeRecord row = Row(Known, QStringLiteral("1"), QStringLiteral("Бумага"));
            filter.Written({row, Known, QStringLiteral("бумага"), true, {listed, {}}});
        }
        filter.Durable();
        // Fetched for its date it counts as changed, whatever its values.
        QCOMPARE(filter.Changed(), fetched ? 1 : 0);
        // Once written, another phrase that lists it skips it.
        QVERIFY(!fetched || filter.Skip(Known, {listed, {}}));
        filter.Close();
    }
    QCOMPARE(m_log.filter(u"Заявка обновлена на портале"_s).size(), fetched ? 1 : 0);
    TNoticeStore store;
    store.Open(StorePath());
    QCOMPARE(store.Find(Known)->Listed.Updated, qMax(stored, listed));
}

#include "tst_seenfilter.moc"
