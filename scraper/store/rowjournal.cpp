/*
 * Keeps a tab-separated line for each written notice in a file beside the result file, and turns
 * such a file back into rows keyed by URL. Start opens the file, Add appends to it and Remove
 * deletes it, while Read needs no object, only the result file's path. Add and Read must agree on
 * the field order and the escapes.
 */
#include "scraper/store/rowjournal.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace foltrin {

namespace {
bool Special(char c) {
    return c == '\\' || c == '\t' || c == '\n' || c == '\r';
}

// Works on UTF-8 bytes: the four special characters are ASCII, so none of them can turn up inside
// a multi-byte character.
void AppendEscaped(QByteArray &line, const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    if (std::none_of(utf8.cbegin(), utf8.cend(), Special)) {
        line += utf8; // most values, whole
        return;
    }
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

QString Unescaped(const QByteArray &field) {
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash that ends the field has nothing to pair with and is kept as it is.
        if (field[i] != '\\' || i + 1 == field.size()) {
            bytes += field[i];
            continue;
        }
        const char next = field[++i];
        // Taking both bytes of a pair at once keeps the text C:\temp whole: stored as C:\\temp,
        // its doubled backslash becomes one and the t stays a letter.
        bytes += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return QString::fromUtf8(bytes);
}

// url, phrase, recognised, list date, list stage, then the fifteen values.
constexpr int Fields = 5 + NoticeColumnCount;
} // namespace

QString TRowJournal::PathFor(const QString &resultFile) {
    const QFileInfo info(resultFile);
    return info.dir().filePath(u'.' + info.fileName() + QStringLiteral(".rows"));
}

bool TRowJournal::Start(const QString &resultFile) {
    m_file.close();
    m_file.setFileName(PathFor(resultFile));
    // Unbuffered hands each line to the system during Add, so none waits in this process's memory
    // when it is killed.
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

void TRowJournal::Add(const QString &url, const TJournalRow &row) {
    if (!m_file.isOpen())
        return;
    QByteArray line;
    line.reserve(2048);
    AppendEscaped(line, url);
    for (const QString &field : {row.Phrase, row.Recognised ? QStringLiteral("1") : QString(),
                                 row.Listed.Updated, row.Listed.Status}) {
        line += '\t';
        AppendEscaped(line, field);
    }
    for (const QString &value : row.Row.Values) {
        line += '\t';
        AppendEscaped(line, value);
    }
    line += '\n';
    m_file.write(line);
}

void TRowJournal::Remove() {
    if (m_file.fileName().isEmpty())
        return;
    m_file.close();
    QFile::remove(m_file.fileName());
}

QHash<QString, TJournalRow> TRowJournal::Read(const QString &resultFile) {
    QHash<QString, TJournalRow> rows;
    QFile file(PathFor(resultFile));
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QByteArray content = file.readAll();
    for (const QByteArray &line : content.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // With fifteen values a line has 20 fields. The empty piece after the final line break has
        // one and is dropped here too.
        if (fields.size() != Fields)
            continue; // the last line cut short by the kill
        TJournalRow row;
        row.Phrase = Unescaped(fields[1]);
        row.Recognised = fields[2] == "1";
        row.Listed = {Unescaped(fields[3]), Unescaped(fields[4])};
        for (int i = 0; i < NoticeColumnCount; ++i)
            row.Row.Values[size_t(i)] = Unescaped(fields[5 + i]);
        // A URL that occurs twice keeps its later line.
        rows.insert(Unescaped(fields[0]), row);
    }
    return rows;
}

} // namespace foltrin
