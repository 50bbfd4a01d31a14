#pragma once
// The log lines of what the notice store told the run (TStoreNote).

#include "scraper/store/storenote.h"

#include <QStringList>

namespace foltrin {

QString StoreNoteLine(const TStoreNote &note);
QStringList StoreNoteLines(const QList<TStoreNote> &notes);

} // namespace foltrin
