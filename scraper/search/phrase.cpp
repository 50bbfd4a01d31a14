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
    // The syntax has a minus part only: no marker introduces any other.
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

bool PassesPhraseFilter(const QString &title, const QStringList &minusWords) {
    if (minusWords.isEmpty())
        return true;
    const QString lowered = title.toLower();
    for (const QString &entry : minusWords) {
        if (!entry.isEmpty() && lowered.contains(entry))
            return false;
    }
    return true;
}

} // namespace foltrin
