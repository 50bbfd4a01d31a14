/*
 * Reads text files into one in-memory form, with "\n" breaks plus a note of the encoding and mark
 * found, and writes that form back with CR LF. ReadTextFile tries a byte-order mark, then strict
 * UTF-8, then Windows-1251; WriteTextFile relies on the fields it filled. Failures leave as
 * exceptions.
 */
#include "scraper/common/textfile.h"

#include "scraper/common/codepage.h"
#include "scraper/common/runerror.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace foltrin {

namespace {
QString NormaliseBreaks(QString text) {
    // Pairs go first: with single CRs replaced first, "a\r\nb" would become "a\n\nb" and gain an
    // empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QStringConverter::Encoding QtEncoding(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TextEncoding::Utf16BE:
        return QStringConverter::Utf16BE;
    // Windows1251 lands here too: WriteTextFile asks for it only when the text does not fit that
    // code page.
    default:
        return QStringConverter::Utf8;
    }
}

// Windows-1251 has no byte for these: the rouble sign, emoji, most non-Cyrillic scripts.
bool FitsWindows1251(const QString &text) {
    // A round trip finds the loss: the rouble sign is encoded as "?", decodes as "?" and no longer
    // equals the original.
    QStringDecoder decoder("windows-1251");
    return decoder.decode(EncodeWindows1251(text)) == text;
}
} // namespace

TTextFile ReadTextFile(const QString &path, qint64 maxBytes) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw RunError(QStringLiteral("Не удалось прочитать ") + path + QStringLiteral(": ") +
                       f.errorString());
    QByteArray bytes;
    if (maxBytes < 0) {
        bytes = f.readAll();
    } else {
        // A pipe hands its data over in pieces; one byte past the limit is enough to refuse.
        while (bytes.size() <= maxBytes && f.size() <= maxBytes) {
            // With maxBytes 10 and 4 bytes held, this asks for 7, so at most 11 are ever kept.
            const QByteArray piece = f.read(maxBytes + 1 - bytes.size());
            if (piece.isEmpty())
                break;
            bytes += piece;
        }
    }
    if (maxBytes >= 0 && (bytes.size() > maxBytes || f.size() > maxBytes))
        throw FileTooLargeError(QStringLiteral("Файл %1 больше %2 МБ, он не прочитан")
                                    .arg(path)
                                    .arg(double(maxBytes) / (1 << 20)));
    TTextFile file;
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(bytes);
    // Other marks that Qt recognises, such as UTF-32, are not taken here and go on to the UTF-8
    // trial.
    if (bom == QStringConverter::Utf8 || bom == QStringConverter::Utf16LE ||
        bom == QStringConverter::Utf16BE) {
        file.Encoding = *bom == QStringConverter::Utf8      ? TextEncoding::Utf8
                        : *bom == QStringConverter::Utf16LE ? TextEncoding::Utf16LE
                                                            : TextEncoding::Utf16BE;
        file.ByteOrderMark = true;
        // The decoder drops the byte-order mark itself.
        QStringDecoder decoder(*bom);
        file.Text = NormaliseBreaks(decoder(bytes));
        return file;
    }
    // Stateless: a sequence cut off at the end of the file is an error too.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError()) {
        file.Text = NormaliseBreaks(text);
        return file;
    }
    file.Encoding = TextEncoding::Windows1251;
    QStringDecoder cp1251("windows-1251");
    file.Text = NormaliseBreaks(cp1251(bytes));
    return file;
}

void WriteTextFile(const QString &path, const TTextFile &file) {
    QString text = file.Text;
    // Expects Text to hold bare "\n" breaks; a "\r\n" left in it would come out as "\r\r\n".
    text.replace(u'\n', QStringLiteral("\r\n"));
    QByteArray bytes;
    if (file.Encoding == TextEncoding::Windows1251 && FitsWindows1251(text)) {
        bytes = EncodeWindows1251(text);
    } else {
        const bool mark = file.ByteOrderMark || file.Encoding == TextEncoding::Windows1251;
        QStringEncoder encoder(QtEncoding(file.Encoding), mark ? QStringConverter::Flag::WriteBom
                                                               : QStringConverter::Flag::Default);
        bytes = encoder(text);
    }
    QSaveFile f(path);
    // QSaveFile writes to a temporary file, and only commit puts it in place of the target.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw RunError(QStringLiteral("Не удалось записать ") + path + QStringLiteral(": ") +
                       f.errorString());
}

QStringList TextLines(const QString &text) {
    if (text.isEmpty())
        return {};
    QStringList lines = NormaliseBreaks(text).split(u'\n');
    // "a\n" splits into "a" and "", giving one line; "a\n\n" keeps one empty line, since only the
    // last is dropped.
    if (lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace foltrin
