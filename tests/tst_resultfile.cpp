/*
 * Checks how a result file is named, encoded and written, using real files in temporary folders.
 * FreeResultFileName turns a wanted name into one that holds no rows; OpenResultFile then creates
 * or empties that file and writes the header, and WriteNoticeRow adds one line per record. The
 * choice of name has to come first, because opening discards what the file held. A line is built
 * from cells that pass SafeCsvValue, have their quotes doubled and are encoded as Windows-1251.
 * The tests share no fields, but one changes the file-size limit of the whole process and has to
 * restore it before it checks anything.
 */
#include "scraper/common/codepage.h"
#include "scraper/common/platform.h"
#include "scraper/common/runerror.h"
#include "scraper/output/resultfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace foltrin;
using namespace Qt::StringLiterals;

class TestResultFile : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void fileName_data();
    void fileName();
    void encoding_data();
    void encoding();
    void safeValue_data();
    void safeValue();
    void headerAndRows();
    void fileThatCannotBeCreated();
    void failedWriteKeepsEarlierRows_data();
    void failedWriteKeepsEarlierRows();
    void earlierResultIsKept_data();
    void earlierResultIsKept();
    void nameThatIsNoPlainFileIsTaken_data();
    void nameThatIsNoPlainFileIsTaken();
    void syncAtMostOnceASecond();
};

// The mode decides which argument counts: the tick without a command line, the publication date
// with one. Each row also passes a value for the argument that must not show in the name.
void TestResultFile::fileName_data() {
    QTest::addColumn<bool>("commandLine");
    QTest::addColumn<QDate>("published");
    QTest::addColumn<quint32>("tick");
    QTest::addColumn<QString>("name");
    QTest::newRow("tick") << false << QDate(2024, 3, 5) << 12345u << u"data12345.csv"_s;
    // 0x80000000 is 2147483648, one more than a signed 32-bit number can hold, so the name carries
    // it as -2147483648, minus sign included.
    QTest::newRow("tick past 24.8 days is negative")
        << false << QDate() << 0x80000000u << u"data-2147483648.csv"_s;
    QTest::newRow("command line: publication date")
        << true << QDate(2024, 3, 5) << 1u << u"05.03.2024.csv"_s;
    // An unset date gets no special name; it is formatted as day, month and year like any other.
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
    // Ё and ё have codes apart from the run that holds the other letters: А to я fill C0 to FF,
    // while Ё is A8 and ё is B8. An encoder that only adds an offset would fail on these two.
    QTest::newRow("cyrillic") << u"АЯаяЁё"_s << QByteArray("\xC0\xDF\xE0\xFF\xA8\xB8");
    QTest::newRow("number sign, no-break space, guillemets")
        << u"№\u00A0«»"_s << QByteArray("\xB9\xA0\xAB\xBB");
    QTest::newRow("rouble sign is lost") << u"5₽"_s << QByteArray("5?");
    QTest::newRow("outside the BMP is one character") << u"x😀y"_s << QByteArray("x?y");
    // Half a pair with no partner still yields one question mark, so bad input neither vanishes
    // nor swallows a neighbour.
    QTest::newRow("lone surrogate") << QString(QChar(0xDC00)) << QByteArray("?");
    QTest::newRow("replacement character") << u"\uFFFD"_s << QByteArray("?");
}

void TestResultFile::encoding() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeWindows1251(text), bytes);
}

void TestResultFile::safeValue_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("cell");
    QTest::newRow("plain") << u"ООО \"Ромашка\""_s << u"ООО \"Ромашка\""_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("NUL, ESC, 0x1A and the other C0 characters become blanks")
        << u"a\u0000b\u001Bc\u001Ad\u0001e\u001Ff"_s << u"a b c d e f"_s;
    QTest::newRow("TAB, CR, LF inside stay") << u"a\tb\rc\nd"_s << u"a\tb\rc\nd"_s;
    // A spreadsheet would evaluate a cell that begins with an equals sign. The apostrophe in front
    // makes it text.
    QTest::newRow("formula") << u"=HYPERLINK(\"http://evil\",\"x\")"_s
                             << u"'=HYPERLINK(\"http://evil\",\"x\")"_s;
    QTest::newRow("sum formula") << u"=2*21"_s << u"'=2*21"_s;
    QTest::newRow("at sign") << u"@SUM(A1)"_s << u"'@SUM(A1)"_s;
    QTest::newRow("leading TAB") << u"\t=1"_s << u"'\t=1"_s;
    QTest::newRow("leading CR") << u"\r=1"_s << u"'\r=1"_s;
    QTest::newRow("control character that turns into a leading blank is harmless")
        << u"\u0000=1"_s << u" =1"_s;
    // A leading plus or minus is ambiguous, since phones and negative sums begin that way too. The
    // apostrophe is added when the rest holds something other than number-like characters: the
    // letters here, the asterisk in "-2*21". Digits, blanks, brackets, hyphens and commas pass
    // unchanged in the rows below.
    QTest::newRow("plus with a function") << u"+HYPERLINK(\"x\")"_s << u"'+HYPERLINK(\"x\")"_s;
    QTest::newRow("minus with arithmetic") << u"-2*21"_s << u"'-2*21"_s;
    QTest::newRow("minus with letters") << u"-cmd|' /C calc'!A0"_s << u"'-cmd|' /C calc'!A0"_s;
    QTest::newRow("phone stays") << u"+7 (495) 000-00-01"_s << u"+7 (495) 000-00-01"_s;
    QTest::newRow("negative sum stays") << u"-1 500,00"_s << u"-1 500,00"_s;
    QTest::newRow("dash alone stays") << u"-"_s << u"-"_s;
    // U+0663 is the Arabic-Indic digit three, which QChar::isDigit accepts. The test for a digit
    // must therefore compare with 0 to 9 itself.
    QTest::newRow("non-ASCII digit is not a digit") << u"+\u0663"_s << u"'+\u0663"_s;
    QTest::newRow("equals sign later stays") << u"a=b"_s << u"a=b"_s;
}

void TestResultFile::safeValue() {
    QFETCH(QString, value);
    QFETCH(QString, cell);
    QCOMPARE(SafeCsvValue(value), cell);
    // Every value of a row goes through it, and then has its quotes doubled.
    NoticeRecord record;
    // Email is the last column, so the end of the line is enough to check its cell without
    // building the cells before it.
    record[NoticeColumn::Email] = value;
    // For ООО "Ромашка" the line must end with "ООО ""Ромашка""" and CR LF. The expected text is
    // encoded too, so characters the code page lacks become question marks on both sides.
    QVERIFY(ResultLine(record.Values)
                .endsWith(EncodeWindows1251(u'"' + QString(cell).replace(u"\""_s, u"\"\""_s) +
                                            u"\"\r\n"_s)));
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
    // The titles are spelled out here, while later tests take them from NoticeColumnHeaders(). A
    // renamed or moved column therefore fails in this test, where the others would simply follow
    // the change.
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
    // The expected header went through the same encoder as the file, so an encoding error could
    // cancel out. These literal bytes pin the result independently.
    QVERIFY(header.startsWith("\"\xB9 \xD4\xC7\";"));

    // Opening again empties the file.
    file.OpenResultFile(dir.path() + u'/', u"r.csv"_s);
    file.CloseResultFile();
    file.CloseResultFile(); // closing twice does nothing
    // The size equals the header alone: both rows are gone, although the object was still open
    // when it was opened again.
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
    // A failed open leaves the object closed, and a row written to it then raises an error instead
    // of being lost silently.
    QVERIFY(!file.IsOpen());
    QVERIFY_THROWS_EXCEPTION(RunError, file.WriteNoticeRow(NoticeRecord()));
}

void TestResultFile::failedWriteKeepsEarlierRows_data() {
    // How many bytes of the failing row the disk still takes.
    QTest::addColumn<int>("room");
    QTest::newRow("full right after a row") << 0;
    QTest::newRow("short write") << 10;
}

// The header and the first row fit under the limit exactly; the second row is the one that fails.
// Its partial bytes must be removed, and the object must stay usable for another row.
void TestResultFile::failedWriteKeepsEarlierRows() {
    QFETCH(int, room);
    // A file-size limit makes the disk "full" after the header, one row and `room` bytes.
    QTemporaryDir dir;
    NoticeRecord row;
    row[NoticeColumn::Law] = u"44"_s;
    const QByteArray header = ResultLine(NoticeColumnHeaders());
    const QByteArray line = ResultLine(row.Values);
    // With one cell filled, a line is 48 bytes: 30 quotes, 14 semicolons, two digits and CR LF.
    // With room 0 the second row gets no byte in; with room 10 it gets 10 of its 48.
    const qint64 limit = header.size() + line.size() + room;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return EFBIG, which is the
    // error under test.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. A process without privileges could not raise the hard limit
    // again afterwards.
    rlimit small{rlim_t(limit), old.rlim_max};
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);

    TResultFile file;
    // The outcome is stored and checked later, because a failing Qt Test macro returns from the
    // function and would leave the small limit in force for the tests that follow.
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
    QVERIFY2(message.contains(SystemErrorText(EFBIG)), qPrintable(message));
    QVERIFY2(!message.contains(u"Unknown error"_s), qPrintable(message));
    // The message gives byte counts only after a short write: "10 из 48" in the second data row,
    // nothing of the kind in the first.
    QCOMPARE(message.contains(u"записано %1 байт из %2"_s.arg(room).arg(line.size())), room > 0);
    // Cut back to the last complete row, and the next row lands right after it.
    QFile written(dir.path() + u"/full.csv"_s);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), header + line);
    // The same object goes on after the error. If the cut had shortened the file without moving
    // the write position back, this row would land behind a gap.
    file.WriteNoticeRow(row);
    file.CloseResultFile();
    written.seek(0);
    QCOMPARE(written.readAll(), header + line + line);
}

using FileBytes = QMap<QString, QByteArray>;

void TestResultFile::earlierResultIsKept_data() {
    // Files in the folder before the run (name -> bytes; "x" marks a workbook), and the name the
    // run then writes under.
    QTest::addColumn<FileBytes>("before");
    QTest::addColumn<QString>("chosen");
    const QByteArray header = ResultLine(NoticeColumnHeaders());
    NoticeRecord row;
    row[NoticeColumn::Law] = u"44"_s;
    const QByteArray rows = header + ResultLine(row.Values);
    QTest::newRow("no earlier file") << FileBytes{} << u"16.12.2026.csv"_s;
    // The workbook beside a header-only result file does not block the name; a workbook with no
    // result file does, as a later row shows.
    QTest::newRow("header only is replaced")
        << FileBytes{{u"16.12.2026.csv"_s, header}, {u"16.12.2026.xlsx"_s, "x"}}
        << u"16.12.2026.csv"_s;
    QTest::newRow("header without its line break is replaced")
        << FileBytes{{u"16.12.2026.csv"_s, header.chopped(2)}} << u"16.12.2026.csv"_s;
    QTest::newRow("rows are kept")
        << FileBytes{{u"16.12.2026.csv"_s, rows}} << u"16.12.2026 (2).csv"_s;
    // Bytes after the header count as data even when they do not make a complete row, so an
    // interrupted write is not overwritten.
    QTest::newRow("a partial row is kept too")
        << FileBytes{{u"16.12.2026.csv"_s, header + "\"44\";"}} << u"16.12.2026 (2).csv"_s;
    QTest::newRow("a workbook kept without its result file")
        << FileBytes{{u"16.12.2026.xlsx"_s, "x"}} << u"16.12.2026 (2).csv"_s;
    // Counting starts at 2 and stops at the first name without rows. Number 3 holds just a header
    // and is reused, although number 4 exists.
    QTest::newRow("the next free number") << FileBytes{{u"16.12.2026.csv"_s, rows},
                                                       {u"16.12.2026 (2).csv"_s, rows},
                                                       {u"16.12.2026 (3).csv"_s, header},
                                                       {u"16.12.2026 (4).csv"_s, rows}}
                                          << u"16.12.2026 (3).csv"_s;
}

void TestResultFile::earlierResultIsKept() {
    QFETCH(FileBytes, before);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    for (auto it = before.begin(); it != before.end(); ++it) {
        QFile f(folder + it.key());
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(it.value()) == it.value().size());
    }
    // This only picks a name. The files were closed at the end of each pass of the loop above, so
    // their bytes are on disk when it looks at them.
    const QString name = FreeResultFileName(folder, u"16.12.2026.csv"_s);
    QCOMPARE(name, chosen);
    TResultFile file;
    file.OpenResultFile(folder, name);
    file.CloseResultFile();
    // Every file that held rows is as it was.
    for (auto it = before.begin(); it != before.end(); ++it) {
        // The chosen name may have existed with a bare header and has just been rewritten, so it
        // is compared separately below.
        if (it.key() == chosen)
            continue;
        QFile f(folder + it.key());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), it.value());
    }
    QFile written(folder + chosen);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), ResultLine(NoticeColumnHeaders()));
}

// What stands under a name before the run, besides plain files of rows.
enum class Thing { Unreadable, Fifo, Folder };
Q_DECLARE_METATYPE(Thing)

void TestResultFile::nameThatIsNoPlainFileIsTaken_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<Thing>("thing");
    QTest::addColumn<QByteArray>("bytes"); // of an unreadable file
    const QByteArray header = ResultLine(NoticeColumnHeaders());
    NoticeRecord row;
    row[NoticeColumn::Law] = u"44"_s;
    // Mode 0200: a run that is not root cannot tell whether the file holds rows; root reads it
    // anyway, so for root only the header-only row tells that the mode alone makes it taken.
    QTest::newRow("unreadable file with rows")
        << u"16.12.2026.csv"_s << Thing::Unreadable << header + ResultLine(row.Values);
    QTest::newRow("unreadable header-only file")
        << u"16.12.2026.csv"_s << Thing::Unreadable << header;
    // Opened, a FIFO waits for a reader or a writer for ever.
    QTest::newRow("FIFO") << u"16.12.2026.csv"_s << Thing::Fifo << QByteArray();
    // The wanted .csv name is free here, yet it still counts as taken, because its workbook could
    // not be written under the .xlsx name.
    QTest::newRow("FIFO under the workbook's name")
        << u"16.12.2026.xlsx"_s << Thing::Fifo << QByteArray();
    QTest::newRow("folder") << u"16.12.2026.csv"_s << Thing::Folder << QByteArray();
}

void TestResultFile::nameThatIsNoPlainFileIsTaken() {
    QFETCH(QString, name);
    QFETCH(Thing, thing);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    // mkfifo and lstat take the file name as bytes in the local encoding, not as a QString.
    const QByteArray path = QFile::encodeName(folder + name);
    if (thing == Thing::Unreadable) {
        QFile f(folder + name);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        f.close();
        // Permissions are dropped after the content is written and closed. WriteOwner alone is
        // mode 0200.
        QVERIFY(f.setPermissions(QFile::WriteOwner));
    } else if (thing == Thing::Fifo) {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else {
        QVERIFY(QDir(folder).mkdir(name));
    }
    // A run that opens a FIFO never comes back: the alarm ends the test instead.
    ::alarm(20);
    const QString chosen = FreeResultFileName(folder, u"16.12.2026.csv"_s);
    QCOMPARE(chosen, u"16.12.2026 (2).csv"_s);
    TResultFile file;
    // The unreadable file is left out because its owner may still write to it: opening it could
    // succeed and empty it. With the .xlsx name there is nothing to refuse either. The object that
    // failed here is used again for the chosen name.
    if (thing != Thing::Unreadable && name.endsWith(u".csv"_s))
        QVERIFY_THROWS_EXCEPTION(ResultFileError, file.OpenResultFile(folder, name));
    file.OpenResultFile(folder, chosen);
    file.CloseResultFile();
    ::alarm(0);

    struct stat status {};
    // lstat reports on the entry itself without opening it, so a FIFO cannot block the check.
    QCOMPARE(::lstat(path.constData(), &status), 0);
    if (thing == Thing::Unreadable) {
        // An unchanged mode shows that the run did not gain access by altering permissions.
        // Reading is allowed again only after this check, to compare the bytes.
        QCOMPARE(status.st_mode & 0777, mode_t(0200));
        QVERIFY(QFile::setPermissions(folder + name, QFile::ReadOwner | QFile::WriteOwner));
        QFile f(folder + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }
    // Both comparisons run for every data row, so each also proves that an entry has not turned
    // into the other kind.
    QCOMPARE(S_ISFIFO(status.st_mode), thing == Thing::Fifo);
    QCOMPARE(S_ISDIR(status.st_mode), thing == Thing::Folder);
}

void TestResultFile::syncAtMostOnceASecond() {
    QTemporaryDir dir;
    // The start lies 256 ms before the wrap, so after 999 ms the tick reads 743. Unsigned
    // subtraction still gives 999, while comparing the raw values would go wrong.
    quint32 now = 0xFFFFFF00u; // the tick wraps during the run
    // The lambda holds a reference to the tick, which has to be declared before the file so that
    // it outlives it.
    TResultFile file([&now] { return now; });
    file.OpenResultFile(dir.path() + u'/', u"s.csv"_s);
    const NoticeRecord row;
    file.WriteNoticeRow(row);
    now += 999;
    file.WriteNoticeRow(row);
    QCOMPARE(file.SyncCount(), 0);
    // This brings the elapsed time to exactly 1000 ms, which already counts as due; 999 did not.
    now += 1;
    file.WriteNoticeRow(row);
    QCOMPARE(file.SyncCount(), 1);
    now += 5000;
    file.SyncIfDue(); // nothing written since
    QCOMPARE(file.SyncCount(), 1);
    // The 5000 ms pause counts, so this row is synced at once. The next row comes at the same tick
    // and stays pending until the close.
    file.WriteNoticeRow(row);
    QCOMPARE(file.SyncCount(), 2);
    file.WriteNoticeRow(row);
    file.CloseResultFile(); // the rest at close
    QCOMPARE(file.SyncCount(), 3);
}

// No application object is created, so nothing tested here may depend on an event loop.
QTEST_APPLESS_MAIN(TestResultFile)
#include "tst_resultfile.moc"
