/*
 * Turns the bytes of a semicolon-separated, windows-1251 result file into notice records.
 * ReadResultFile loads the file and ParseResultFile decodes it, then calls ParseRow repeatedly on
 * one shared position. Each call moves that position forward, even over a damaged row, so the loop
 * ends.
 */
#include "scraper/store/resultreader.h"

#include <QFile>
#include <QStringDecoder>

namespace foltrin {

namespace {
enum class RowEnd { Whole, Bad, Cut };

// The row at text[at]: fifteen quoted values between ";" and CR LF after the last. A value may
// hold line breaks, quotes doubled. at moves past the row, or past the line of a bad one.
RowEnd ParseRow(const QString &text, qsizetype &at, NoticeRecord &record) {
    const QStringView crlf(u"\r\n");
    const auto bad = [&] {
        // The search starts where parsing failed, not at the row's start, so line breaks inside
        // values already read are not taken for the row's end.
        const qsizetype lineEnd = text.indexOf(crlf, at);
        at = lineEnd < 0 ? text.size() : lineEnd + 2;
        return lineEnd < 0 ? RowEnd::Cut : RowEnd::Bad;
    };
    for (int column = 0; column < NoticeColumnCount; ++column) {
        if (at >= text.size() || text[at] != u'"')
            return bad();
        ++at;
        QString &value = record.Values[size_t(column)];
        value.clear();
        for (;;) {
            // For "a ""b""" the first pass adds a and a space, each doubled quote adds one quote,
            // and the last quote, with none after it, ends the value: a "b".
            const qsizetype quote = text.indexOf(u'"', at);
            if (quote < 0) {
                at = text.size();
                return RowEnd::Cut;
            }
            value += QStringView(text).mid(at, quote - at);
            at = quote + 1;
            if (at < text.size() && text[at] == u'"') { // a doubled quote inside the value
                value += u'"';
                ++at;
                continue;
            }
            break;
        }
        if (column + 1 < NoticeColumnCount) {
            if (at >= text.size() || text[at] != u';')
                return bad();
            ++at;
        } else if (QStringView(text).mid(at).startsWith(crlf)) {
            at += 2;
        } else {
            // Fifteen full values with no CR LF at the end of the text still count as cut.
            return at >= text.size() ? RowEnd::Cut : bad();
        }
    }
    return RowEnd::Whole;
}
} // namespace

ResultFileRows ParseResultFile(const QByteArray &content) {
    ResultFileRows result;
    QStringDecoder decode("windows-1251");
    const QString text = decode(content);
    qsizetype at = 0;
    bool header = true;
    while (at < text.size()) {
        NoticeRecord record;
        const RowEnd end = ParseRow(text, at, record);
        // The first row is dropped whatever its outcome, and never counted as skipped.
        if (std::exchange(header, false))
            continue;
        if (end == RowEnd::Whole)
            result.Rows.append(std::move(record));
        else
            ++result.Skipped;
    }
    return result;
}

// When the file cannot be opened, rows keeps its old content; error may be null.
bool ReadResultFile(const QString &path, ResultFileRows &rows, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Не удалось прочитать файл ") + path + QStringLiteral(": ") +
                     file.errorString();
        return false;
    }
    rows = ParseResultFile(file.readAll());
    return true;
}

} // namespace foltrin
