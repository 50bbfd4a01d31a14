// Settings from the environment or settings.ini: the environment wins, a value nobody can read
// keeps the default.

#include "scraper/run/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace foltrin;

class TestSettings : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void xlsxSwitch_data();
    void xlsxSwitch();
};

void TestSettings::xlsxSwitch_data() {
    QTest::addColumn<QByteArray>("ini"); // the [output] section's xlsx line, if any
    QTest::addColumn<QByteArray>("env"); // FOLTRIN_XLSX, unset when empty
    QTest::addColumn<bool>("xlsx");

    QTest::newRow("nothing set: on") << QByteArray() << QByteArray() << true;
    QTest::newRow("ini off") << QByteArray("xlsx=false") << QByteArray() << false;
    QTest::newRow("ini 0") << QByteArray("xlsx=0") << QByteArray() << false;
    QTest::newRow("environment beats ini") << QByteArray("xlsx=false") << QByteArray("yes") << true;
    QTest::newRow("environment off, any case") << QByteArray() << QByteArray("OFF") << false;
    QTest::newRow("unreadable value keeps the default")
        << QByteArray("xlsx=nein") << QByteArray() << true;
}

void TestSettings::xlsxSwitch() {
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, env);
    QFETCH(bool, xlsx);

    QTemporaryDir dir;
    QFile file(dir.path() + QStringLiteral("/settings.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[output]\n" + ini + "\n");
    file.close();
    if (env.isEmpty())
        qunsetenv("FOLTRIN_XLSX");
    else
        qputenv("FOLTRIN_XLSX", env);
    QCOMPARE(TSettings::Load(dir.path() + u'/').Xlsx, xlsx);
    qunsetenv("FOLTRIN_XLSX");
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
