#pragma once
// How a run ended, and the error texts of a run's log, built here and nowhere else.

#include "scraper/run/runtally.h"

#include <QMetaType>
#include <QString>

namespace foltrin {

struct RunOutcome {
    // Busy: another run holds the program folder; this one touched nothing.
    enum Kind { Done, Failed, Stopped, Busy };
    Kind Result = Done;
    QString Text;       // Failed: what went wrong; Busy: which folder is busy
    TRunTally Tally;    // what the run got done, whichever way it ended
    QString LogName;    // "log-N.txt" in the program folder; empty when the run never started
    int NewNotices = 0; // notices this run was the first to write into the store
};

// "ERROR <search text>: <message>": one request or one page that failed; the run goes on.
QString RequestErrorText(const QString &searchText, const QString &message);
// The portal answers 434 while it is under maintenance.
QString MaintenanceErrorText();
// "ERROR_<message>": the run itself failed and ends.
QString RunErrorText(const QString &message);

} // namespace foltrin

Q_DECLARE_METATYPE(foltrin::RunOutcome)
