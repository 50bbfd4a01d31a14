#pragma once
// A phrase line is a search text, optionally followed by "-" and minus entries separated by "|":
// notices whose title contains a minus entry are dropped.

#include <QString>
#include <QStringList>

namespace foltrin {

struct ParsedPhrase {
    QString SearchText;
    // Lower-cased, untrimmed, in the order typed; an entry may be empty.
    QStringList MinusWords;
    // Lines the worker writes to the log, in order, without time stamp.
    QStringList LogLines;
};

// Splits an untrimmed phrase line at its first "-". Pure: the worker sends LogLines through its
// log one by one.
ParsedPhrase ParsePhrase(const QString &line);

// True when the title contains none of the non-empty minus entries, letter case ignored.
bool PassesPhraseFilter(const QString &title, const QStringList &minusWords);

} // namespace foltrin
