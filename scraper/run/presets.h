#pragma once
// What both front ends share before a run: the default phrase list, the answer to a blank one,
// and the command-line presets "pubdate=" and "interval=".

#include <QDate>
#include <QString>
#include <QStringList>

namespace foltrin {

// The phrase list of a first start.
const QStringList &DefaultPhrases();

// The lines shown instead of a run when the phrase list is blank.
const QStringList &BlankPhraseListLines();

struct TPresetArgument {
    enum { None, PublishedFrom, Interval } Kind = None;
    QDate Date;      // PublishedFrom
    int Seconds = 0; // Interval, as written (the interval box raises a negative value to 0)
    QString Error;   // the value could not be read; nothing is set
};

// "pubdate=yesterday", "pubdate=today", "pubdate=" + a date in the system's short format (or
// DD.MM.YYYY), "interval=" + a whole number; prefixes and "yesterday"/"today" in exact case.
// Anything else is None.
TPresetArgument ReadPresetArgument(const QString &argument, const QDate &today);

} // namespace foltrin
