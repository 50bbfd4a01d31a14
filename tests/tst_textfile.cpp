/*
 * Puts raw bytes into a temporary file, reads them with ReadTextFile, adds a word, writes the
 * result with WriteTextFile and compares the bytes on disk. In memory the lines are separated by
 * LF, on disk by CR LF. The object returned by the read is the one handed to the write, so the
 * detected encoding travels with the text. A separate slot covers a missing file, a character the
 * encoding lacks and a folder that does not exist.
 */
#include "scraper/common/runerror.h"
#include "scraper/common/textfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

// A test data column needs a metatype, which the enum gets here. The macro stands at global scope,
// so the type is named with its namespace.
Q_DECLARE_METATYPE(foltrin::TextEncoding)

class TestTextFile : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void unreadable();
};

namespace {
QByteArray Read(const QString &path) {
    // A file that cannot be opened gives no bytes. Each comparison expects some, so it then fails.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void Write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
}
} // namespace

void TestTextFile::roundTrip_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextEncoding>("encoding");
    // Written back after "Кубки" was typed at the end.
    QTest::addColumn<QByteArray>("edited");
    QTest::newRow("Windows-1251 without a mark (Notepad's ANSI)")
        << QByteArray("\xC1\xF3\xEC\xE0\xE3\xE0\r\n\xC2\xE5\xE4\xF0\xEE -\xB8\xEB\xEA\xE0\r\n")
        << u"Бумага\nВедро -ёлка\n"_s << TextEncoding::Windows1251
        << QByteArray("\xC1\xF3\xEC\xE0\xE3\xE0\r\n\xC2\xE5\xE4\xF0\xEE -\xB8\xEB\xEA\xE0\r\n"
                      "\xCA\xF3\xE1\xEA\xE8");
    // The byte C1 cannot occur in valid UTF-8, so even a single letter with nothing after it has
    // to be taken as Windows-1251.
    QTest::newRow("Windows-1251, one letter at the very end")
        << QByteArray("\xC1") << u"Б"_s << TextEncoding::Windows1251
        << QByteArray("\xC1\xCA\xF3\xE1\xEA\xE8");
    // The line ending of the input is not kept: a lone LF is written back as CR LF.
    QTest::newRow("UTF-8 without a mark, lone LF")
        << QByteArray("Бумага\nВедро") << u"Бумага\nВедро"_s << TextEncoding::Utf8
        << QByteArray("Бумага\r\nВедроКубки");
    // The encoding value is the same as in the row without a mark, so the mark has to be
    // remembered apart from it.
    QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF"
                                                       "Бумага\r\n")
                                         << u"Бумага\n"_s << TextEncoding::Utf8
                                         << QByteArray("\xEF\xBB\xBF"
                                                       "Бумага\r\nКубки");
    // Two bytes a letter, low byte first: 11 04 is U+0411, Б. Mark, that letter and five more make
    // 2 + 2 + 10 = 14 bytes.
    QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE\x11\x04", 4) << u"Б"_s
                               << TextEncoding::Utf16LE
                               << QByteArray("\xFF\xFE\x11\x04\x1A\x04\x43\x04\x31\x04\x3A"
                                             "\x04\x38\x04",
                                             14);
    QTest::newRow("empty") << QByteArray() << QString() << TextEncoding::Utf8
                           << QByteArray("Кубки");
}

void TestTextFile::roundTrip() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(TextEncoding, encoding);
    QFETCH(QByteArray, edited);
    QTemporaryDir dir;
    const QString path = dir.path() + u"/keys.txt"_s;
    Write(path, bytes);

    TTextFile file = ReadTextFile(path);
    QCOMPARE(file.Text, text);
    QCOMPARE(file.Encoding, encoding);
    file.Text += u"Кубки"_s;
    WriteTextFile(path, file);
    QCOMPARE(Read(path), edited);
    QCOMPARE(ReadTextFile(path).Text, file.Text);
}

void TestTextFile::unreadable() {
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(RunError, ReadTextFile(dir.path() + u"/none.txt"_s));

    // A character Windows-1251 lacks is not turned into "?": the file becomes UTF-8 with its
    // mark, which every editor recognises.
    const QString path = dir.path() + u"/keys.txt"_s;
    Write(path, "\xC1");
    // The read has to come first: it sets the object to Windows-1251, which has no place for the ₽
    // put in next.
    TTextFile file = ReadTextFile(path);
    file.Text = u"Цена 5₽"_s;
    WriteTextFile(path, file);
    QCOMPARE(Read(path), QByteArray("\xEF\xBB\xBF"
                                    "Цена 5₽"));
    QCOMPARE(ReadTextFile(path).Text, file.Text);

    // A file that cannot be replaced leaves the old one and says so.
    QVERIFY_THROWS_EXCEPTION(RunError, WriteTextFile(dir.path() + u"/missing/keys.txt"_s, file));
}

QTEST_APPLESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
