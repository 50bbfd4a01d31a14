#pragma once
// What the notice store has to tell about a run's notices, as values: the run words them (its log
// lines), so that a test or another front end reads what happened, not how it was said.

#include "scraper/store/noticeschema.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace foltrin {

struct TStoreNote {
    enum Kind {
        Migrated,       // Count notices of seen.sqlite taken into Store
        Recovered,      // Count rows of the killed runs' Files taken in
        UnreadableFile, // the killed run's Files[0] could not be read: its rows left out
        Skipped,        // Url is collected already (only-new): not fetched
        Refetched,      // Url: the list shows edition date ListedOn, the store has StoredOn
        Changed,        // Url came in a new edition, Edition, that changed Changes
        FellBack,       // the server store failed (Cause): notices go to the local file Store
        NotRecording,   // the store failed (Cause) as the run opened it: nothing is recorded
        Degraded,       // the store failed (Cause) during the run: nothing more is recorded
    };
    explicit TStoreNote(Kind what) : What(what) {}

    Kind What;
    QString Url;
    QString Store;
    QString Cause;
    int Count = 0;
    QStringList Files;
    QString ListedOn, StoredOn; // dd.MM.yyyy
    int Edition = 0;
    QList<ChangeKind> Changes;
};

} // namespace foltrin
