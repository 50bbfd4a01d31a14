/*
 * Reads a text file into memory with plain "\n" breaks, remembering its encoding and byte-order
 * mark so that writing can restore both. Line splitting uses the same break normalisation.
 */
#include "scraper/textfile.h"

#include "scraper/runerror.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace foltrin {

namespace {
QString NormaliseBreaks(QString text) {
    // Pairs go first: otherwise "a\r\nb" would turn into two breaks and gain an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}
} // namespace

TTextFile ReadTextFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw RunError(QStringLiteral("Не удалось прочитать ") + path + QStringLiteral(": ") +
                       f.errorString());
    const QByteArray bytes = f.readAll();
    TTextFile file;
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(bytes);
    // Another mark, such as UTF-32's, is not taken: the file is then decoded with the default
    // encoding.
    if (bom && (*bom == QStringConverter::Utf8 || *bom == QStringConverter::Utf16LE ||
                *bom == QStringConverter::Utf16BE)) {
        file.Encoding = *bom;
        file.ByteOrderMark = true;
    }
    // The decoder drops the byte-order mark itself.
    QStringDecoder decoder(file.Encoding);
    file.Text = NormaliseBreaks(decoder(bytes));
    return file;
}

void WriteTextFile(const QString &path, const TTextFile &file) {
    QStringEncoder encoder(file.Encoding, file.ByteOrderMark ? QStringConverter::Flag::WriteBom
                                                             : QStringConverter::Flag::Default);
    QString text = file.Text;
    // Expects Text with bare "\n": a "\r\n" already in it would come out as "\r\r\n".
    text.replace(u'\n', QStringLiteral("\r\n"));
    const QByteArray bytes = encoder(text);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw RunError(QStringLiteral("Не удалось записать ") + path + QStringLiteral(": ") +
                       f.errorString());
}

QStringList TextLines(const QString &text) {
    if (text.isEmpty())
        return {};
    QStringList lines = NormaliseBreaks(text).split(u'\n');
    // Only one final empty line is dropped: "a\n" gives one line, "a\n\n" gives "a" and an empty
    // one.
    if (lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace foltrin
