#pragma once
// foltrin-cli --store-check: what CheckStore (scraper/store/storecheck.h) read of the notice
// store, said on the console.

#include "scraper/store/storecheck.h"

#include <QTextStream>

namespace foltrin {

// Says where the store is, its schema version and how many notices and runs it holds (on out),
// or why it could not be read (on err). Returns 0 when it was read (an empty database on a
// server too: the first run creates the tables), else 1.
int SayStoreCheck(const TStoreCheck &check, QTextStream &out, QTextStream &err);

} // namespace foltrin
