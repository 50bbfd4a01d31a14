#pragma once
// Whether the notice store the settings name can be reached and read, and what it holds: what
// foltrin-cli --store-check asks the store, for whoever sets up a store on a server before the
// first run. Saying it is the front end's.

#include "scraper/store/storeconnection.h"

namespace foltrin {

struct TStoreCheck {
    QString Shown;      // where the store is (ShownStoreLocation)
    QString OpenError;  // it could not be opened: the whole message; nothing below was read
    bool Empty = false; // a database on a server without tables yet: the first run makes them
    int Version = -1;   // the schema version; -1: not read (ReadError says why)
    // Why the version or the counts could not be read; the counts are not read for a version
    // newer than NoticeStoreVersion.
    QString ReadError;
    qint64 Notices = -1, Runs = -1;
};

// Connects to the store at location and reads its version and counts. A local store is read as
// --export reads it: never created, never migrated.
TStoreCheck CheckStore(const TStoreLocation &location);

} // namespace foltrin
