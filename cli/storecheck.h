#pragma once
// foltrin-cli --store-check: whether the notice store the settings name can be reached and read,
// for whoever sets up a store on a server before the first run.

#include "scraper/store/storeconnection.h"

#include <QTextStream>

namespace foltrin {

// Connects to the store, says where it is, its schema version and how many notices and runs it
// holds (on out). Returns 0 when it could be read (an empty database on a server too: the first
// run creates the tables), else 1 after saying why on err.
int CheckStore(const TStoreLocation &location, QTextStream &out, QTextStream &err);

} // namespace foltrin
