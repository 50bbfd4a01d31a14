// The notice store's migrations: each version's statements stay as that version shipped them, the
// schema has a column for each of a notice's values.

#include "scraper/store/noticeschema.h"
#include "scraper/store/storeconnection.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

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

} // namespace

class TestMigrations : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void shippedVersionsUnchanged_data();
    void shippedVersionsUnchanged();
    void everyValueHasItsColumns();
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

QTEST_GUILESS_MAIN(TestMigrations)
#include "tst_migrations.moc"
