#include "scraper/search/phrase.h"

#include "scraper/common/textutil.h"

namespace foltrin {

namespace {
// Splits a bar-separated part into lower-cased entries: bars work as line breaks, so a trailing
// bar adds no entry while two bars in a row add an empty one.
QStringList SplitEntries(const QString &part) {
    QStringList entries = part.toLower().split(u'|');
    if (entries.size() > 1 && entries.constLast().isEmpty())
        entries.removeLast();
    return entries;
}
} // namespace

ParsedPhrase ParsePhrase(const QString &line) {
    ParsedPhrase parsed;
    // A plus part would be split and logged like the minus part, before it, and would force the
    // search text to be cut even without a minus part. No marker introduces it, so it is
    // always empty and only the minus part is handled here.
    const QString minusPart = ExtractBetween(line, QStringLiteral("-"), QString(), QString());
    if (minusPart.isEmpty()) {
        parsed.SearchText = line;
        return parsed;
    }
    parsed.MinusWords = SplitEntries(minusPart);
    parsed.LogLines << QStringLiteral("Обнаружена минус-конструкция: ") + minusPart +
                           QStringLiteral(" из ") + QString::number(parsed.MinusWords.size()) +
                           QStringLiteral(" фраз");
    parsed.SearchText = Trim(line.left(line.indexOf(u'-')));
    parsed.LogLines << QStringLiteral("В поиск пойдет: ") + parsed.SearchText;
    return parsed;
}

bool PassesPhraseFilter(const QString &title, const QStringList &plusWords,
                        const QStringList &minusWords) {
    if (plusWords.isEmpty() && minusWords.isEmpty())
        return true;
    const QString lowered = title.toLower();
    for (const QString &entry : minusWords) {
        if (!entry.isEmpty() && lowered.contains(entry))
            return false;
    }
    return true;
}

} // namespace foltrin
