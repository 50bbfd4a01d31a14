#pragma once
// Text files a person edits: "keys.txt" and phrase files. With a byte-order mark (UTF-8,
// UTF-16 LE or BE) they are read by it; without one they are UTF-8 when the bytes are valid
// UTF-8 and Windows-1251 otherwise (what a Russian Windows editor saves as "ANSI"). They are
// written back in the encoding they were read in, so a file nobody edited keeps its bytes.

#include "scraper/common/runerror.h"

#include <QString>
#include <QStringList>

namespace foltrin {

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Windows1251 };

struct TTextFile {
    QString Text; // line breaks as "\n"
    TextEncoding Encoding = TextEncoding::Utf8;
    bool ByteOrderMark = false;
};

// A file refused for its size, unread.
class FileTooLargeError : public RunError {
  public:
    using RunError::RunError;
};

// Throws RunError when the file cannot be read, or FileTooLargeError when maxBytes is not
// negative and the file holds more than that many bytes (then no more than that is read: a
// device or a pipe may never end).
TTextFile ReadTextFile(const QString &path, qint64 maxBytes = -1);
// The text with CR LF for every line break, replacing the file at once (a crash leaves the old
// file or the new one, never half of it). Text that Windows-1251 cannot hold is written as UTF-8
// with its mark instead, so no character is lost. Throws RunError.
void WriteTextFile(const QString &path, const TTextFile &file);

// Lines of a text as a memo counts them: a final empty line does not count.
QStringList TextLines(const QString &text);

} // namespace foltrin
