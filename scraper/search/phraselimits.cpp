/*
 * Keeps over-long phrases and over-large phrase files out of a run.
 */
#include "scraper/search/phraselimits.h"

#include "scraper/common/textutil.h"

namespace foltrin {

QString PhraseLengthCheck(const QString &line) {
    // Measured after trimming, so exactly 1000 characters still pass.
    if (Trim(line).size() <= MaxPhraseLength)
        return QString();
    return QStringLiteral("Фраза длиннее %1 символов пропущена").arg(MaxPhraseLength);
}

TTextFile ReadPhraseFile(const QString &path) {
    return ReadTextFile(path, MaxPhraseFileBytes);
}

} // namespace foltrin
