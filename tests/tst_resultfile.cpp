#include "scraper/codepage.h"
#include "scraper/resultfile.h"
#include "scraper/runerror.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace foltrin;
using namespace Qt::StringLiterals;

class TestResultFile : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void fileName_data();
    void fileName();
    void encoding_data();
    void encoding();
    void headerAndRows();
    void fileThatCannotBeCreated();
    void failedWriteKeepsEarlierRows();
    void show();
};

void TestResultFile::fileName_data() {
    QTest::addColumn<bool>("commandLine");
    QTest::addColumn<QDate>("published");
    QTest::addColumn<quint32>("tick");
    QTest::addColumn<QString>("name");
    QTest::newRow("tick") << false << QDate(2024, 3, 5) << 12345u << u"data12345.csv"_s;
    QTest::newRow("tick past 24.8 days is negative")
        << false << QDate() << 0x80000000u << u"data-2147483648.csv"_s;
    QTest::newRow("command line: publication date")
        << true << QDate(2024, 3, 5) << 1u << u"05.03.2024.csv"_s;
    QTest::newRow("command line: date not set")
        << true << QDate(1899, 12, 30) << 1u << u"30.12.1899.csv"_s;
}

void TestResultFile::fileName() {
    QFETCH(bool, commandLine);
    QFETCH(QDate, published);
    QFETCH(quint32, tick);
    QFETCH(QString, name);
    QCOMPARE(ResultFileName(commandLine, published, tick), name);
}

void TestResultFile::encoding_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << u"a;\"\r\n"_s << QByteArray("a;\"\r\n");
    QTest::newRow("cyrillic") << u"АЯаяЁё"_s << QByteArray("\xC0\xDF\xE0\xFF\xA8\xB8");
    QTest::newRow("number sign, no-break space, guillemets")
        << u"№\u00A0«»"_s << QByteArray("\xB9\xA0\xAB\xBB");
    QTest::newRow("rouble sign is lost") << u"5₽"_s << QByteArray("5?");
    QTest::newRow("outside the BMP is one character") << u"x😀y"_s << QByteArray("x?y");
    QTest::newRow("lone surrogate") << QString(QChar(0xDC00)) << QByteArray("?");
    QTest::newRow("replacement character") << u"\uFFFD"_s << QByteArray("?");
}

void TestResultFile::encoding() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeWindows1251(text), bytes);
}

void TestResultFile::headerAndRows() {
    QTemporaryDir dir;
    TResultFile file;
    file.OpenResultFile(dir.path() + u'/', u"r.csv"_s);
    NoticeRecord empty;
    NoticeRecord values;
    for (int i = 0; i < NoticeColumnCount; ++i)
        values.Values[i] = QString::number(i + 1);
    file.WriteNoticeRow(empty);
    file.WriteNoticeRow(values);
    // Flushed after every row: another reader sees it before the file is closed.
    QFile reader(dir.path() + u"/r.csv"_s);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    const QByteArray header = EncodeWindows1251(
        u"\"№ ФЗ\";\"Стоимость процедуры\";\"Номер извещения\";\"Наименование закупки\";"
        u"\"Адрес электронной площадки в сети Интернет\";\"Дата размещения извещения\";"
        u"\"Дата размещения текущей редакции извещения\";\"Наименование заказчика\";"
        u"\"ИНН \\ КПП\";\"Адрес места нахождения\";"
        u"\"Дата и время окончания подачи заявок (по местному времени заказчика)\";"
        u"\"Ссылка на страницу процедуры\";\"Контактное лицо\";\"Телефон\";\"Почта\"\r\n"_s);
    QCOMPARE(reader.readAll(),
             header +
                 "\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\"\r\n"
                 "\"1\";\"2\";\"3\";\"4\";\"5\";\"6\";\"7\";\"8\";\"9\";\"10\";\"11\";\"12\";"
                 "\"13\";\"14\";\"15\"\r\n");
    QVERIFY(header.startsWith("\"\xB9 \xD4\xC7\";"));

    // Opening again empties the file.
    file.OpenResultFile(dir.path() + u'/', u"r.csv"_s);
    file.CloseResultFile();
    file.CloseResultFile(); // closing twice does nothing
    QCOMPARE(QFile(dir.path() + u"/r.csv"_s).size(), header.size());
}

void TestResultFile::fileThatCannotBeCreated() {
    QTemporaryDir dir;
    TResultFile file;
    // A short date format with "/" makes a name with a folder part that does not exist.
    try {
        file.OpenResultFile(dir.path() + u'/', u"3/5/24.csv"_s);
        QFAIL("no error");
    } catch (const RunError &e) {
        QVERIFY2(e.Message().contains(u"3/5/24.csv"_s), qPrintable(e.Message()));
    }
    QVERIFY(!file.IsOpen());
    QVERIFY_THROWS_EXCEPTION(RunError, file.WriteNoticeRow(NoticeRecord()));
}

void TestResultFile::failedWriteKeepsEarlierRows() {
    // A file-size limit makes the disk "full" after the header and one row.
    QTemporaryDir dir;
    NoticeRecord row;
    row.Values[0] = u"44"_s;
    const qint64 limit = ResultLine(NoticeColumnHeaders()).size() + ResultLine(row.Values).size();
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small{rlim_t(limit), old.rlim_max};
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);

    TResultFile file;
    bool failed = false;
    QString message;
    try {
        file.OpenResultFile(dir.path() + u'/', u"full.csv"_s);
        file.WriteNoticeRow(row);
        file.WriteNoticeRow(row);
    } catch (const RunError &e) {
        failed = true;
        message = e.Message();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(failed);
    QVERIFY2(message.contains(u"full.csv"_s), qPrintable(message));
    file.CloseResultFile();
    QCOMPARE(QFile(dir.path() + u"/full.csv"_s).size(), limit);
}

void TestResultFile::show() {
    QStringList log, opened;
    auto addLog = [&log](const QString &line) { log << line; };
    auto open = [&opened](const QString &path) { opened << path; };

    ShowResultFile({}, false, u"/p/data1.csv"_s, addLog, open);
    QVERIFY(log.isEmpty() && opened.isEmpty());

    ShowResultFile({u"u"_s}, true, u"/p/05.03.2024.csv"_s, addLog, open);
    QCOMPARE(log,
             QStringList{u"Программа запущена из командной строки, собранный файл не открываем"_s});
    QVERIFY(opened.isEmpty());

    log.clear();
    ShowResultFile({u"u"_s}, false, u"/p/data1.csv"_s, addLog, open);
    QCOMPARE(log, QStringList{u"Открываем собранный файл"_s});
    QCOMPARE(opened, QStringList{u"/p/data1.csv"_s});
}

QTEST_APPLESS_MAIN(TestResultFile)
#include "tst_resultfile.moc"
