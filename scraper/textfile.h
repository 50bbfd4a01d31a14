#pragma once
// Text files a person edits: "keys.txt" and phrase files. Read by their byte-order mark (UTF-8,
// UTF-16 LE or BE) or, without one, in the system's code page; written back in the encoding
// they were read in, with its mark.

#include <QString>
#include <QStringConverter>
#include <QStringList>

namespace foltrin {

struct TTextFile {
    QString Text; // line breaks as "\n"
    QStringConverter::Encoding Encoding = QStringConverter::System;
    bool ByteOrderMark = false;
};

// Throws RunError when the file cannot be read.
TTextFile ReadTextFile(const QString &path);
// The text with CR LF between lines and none at the end. Throws RunError.
void WriteTextFile(const QString &path, const TTextFile &file);

// Lines of a text as a memo counts them: a final empty line does not count.
QStringList TextLines(const QString &text);

} // namespace foltrin
