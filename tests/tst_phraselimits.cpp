// Bounds on the phrase list: an over-long line is skipped, an over-large file refused unread.
#include "scraper/common/runerror.h"
#include "scraper/search/phraselimits.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace foltrin;
using namespace Qt::StringLiterals;

class TestPhraseLimits : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void lineLength_data();
    void lineLength();
    void fileSize_data();
    void fileSize();
};

void TestPhraseLimits::lineLength_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("skipped");
    // The limit is inclusive and counts characters: this letter takes two bytes in UTF-8, so a
    // count of bytes would already refuse the first row.
    QTest::newRow("1000 characters") << QString(1000, u'ж') << false;
    QTest::newRow("1001 characters") << QString(1001, u'ж') << true;
    // 1004 characters in all, but the two blanks in front and the tab and blank behind do not
    // count towards the limit.
    QTest::newRow("1000 characters and blanks around")
        << u"  "_s + QString(1000, u'ж') + u"\t "_s << false;
    QTest::newRow("a megabyte") << QString(1 << 20, u'a') << true;
}

void TestPhraseLimits::lineLength() {
    QFETCH(QString, line);
    QFETCH(bool, skipped);
    QCOMPARE(PhraseLengthCheck(line),
             skipped ? u"Фраза длиннее 1000 символов пропущена"_s : QString());
}

void TestPhraseLimits::fileSize_data() {
    QTest::addColumn<QString>("path"); // empty: a file of `size` bytes
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("refused");
    // Exactly the maximum is still read; one byte more is refused.
    QTest::newRow("10 MB") << QString() << MaxPhraseFileBytes << false;
    QTest::newRow("a byte more") << QString() << MaxPhraseFileBytes + 1 << true;
    // A device that never ends and reports no size.
    QTest::newRow("endless device") << u"/dev/zero"_s << qint64(0) << true;
}

void TestPhraseLimits::fileSize() {
    QFETCH(QString, path);
    QFETCH(qint64, size);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    // Rows without a path get a file of their own in the temporary folder, which goes away with
    // its contents when the row ends.
    if (path.isEmpty()) {
        path = dir.path() + u"/keys.txt"_s;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray lines(size, 'a');
        // A line break at bytes 99, 199 and so on makes lines of 99 letters, far below the limit
        // on a phrase's length, so the file's size alone decides the outcome.
        for (qint64 i = 99; i < size; i += 100)
            lines[i] = '\n';
        QCOMPARE(f.write(lines), size);
    }
    try {
        const TTextFile file = ReadPhraseFile(path);
        QVERIFY2(!refused, "the file was read");
        // The content is plain ASCII, so characters in the text and bytes in the file are the same
        // number.
        QCOMPARE(file.Text.size(), size);
    } catch (const RunError &e) {
        // Refusal arrives as a RunError. The check after the read catches a refusal that did not
        // come, this one a refusal nobody expected.
        QVERIFY2(refused, qPrintable(e.Message()));
        QCOMPARE(e.Message(), u"Файл "_s + path + u" больше 10 МБ, он не прочитан"_s);
    }
}

QTEST_GUILESS_MAIN(TestPhraseLimits)
#include "tst_phraselimits.moc"
