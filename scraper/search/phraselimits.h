#pragma once
// Bounds on the phrase list: a phrase goes into a URL and the log several times over, and the
// list is read whole, so neither may grow without limit.

#include "scraper/common/textfile.h"

#include <QString>

namespace foltrin {

constexpr qsizetype MaxPhraseLength = 1000;       // characters, trimmed
constexpr qint64 MaxPhraseFileBytes = 10ll << 20; // "10 МБ"

// The log line for a phrase line too long to be searched ("Фраза длиннее 1000 символов
// пропущена"), or the empty text when the line may be searched. The line itself is never
// repeated: it may be megabytes long.
QString PhraseLengthCheck(const QString &line);

// Reads keys.txt or a phrase file like ReadTextFile; refuses a file over 10 MB before reading
// more of it than that. Throws RunError.
TTextFile ReadPhraseFile(const QString &path);

} // namespace foltrin
