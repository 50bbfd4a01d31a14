#pragma once
// What a run got done, counted as it goes, for the "Итог:" line and for the exit status of an
// unattended run: a nightly job must tell "nothing published" from "nothing reached".

#include <QString>

namespace foltrin {

struct TRunTally {
    int RowsWritten = 0;   // rows in the result file
    int NoticesLoaded = 0; // notice pages loaded
    int PagesGivenUp = 0;  // result or notice pages given up after all their attempts
    int NoHandler = 0;     // notice pages of a kind no handler reads
    int Filtered = 0;      // notices dropped by a minus word
    int Unrecognised = 0;  // notice pages the layout could not read (no number or no title)
    int NotRecorded = 0;   // notices written but not recorded in the seen-notices store
    int SkippedKnown = 0;  // notices only-new skipped as collected before (or earlier this run)
    int Changed = 0; // known notices fetched again for a later edition or whose values changed
    qint64 OutOfReach = 0; // notices the portal found but would not list, even day by day
    int Requests = 0;      // request attempts made
    int Answered = 0;      // attempts that loaded a page

    // "Итог: записано строк N, загружено заявок M, ошибок загрузки K, без обработчика H,
    // отсеяно по минус-словам F, не распознано U", then ", пропущено уже собранных K" and
    // ", изменилось заявок C" when there were any, ", не отмечено в базе S" when the store
    // failed and ", вне выдачи портала R" when the portal would not list everything
    QString SummaryLine() const;
};

// foltrin-cli's exit status for a run that got past its start.
enum ExitStatus {
    ExitDone = 0,     // no page given up
    ExitFailed = 1,   // an "ERROR_", or requests were made and not one was answered
    ExitPartial = 3,  // some page was given up or not understood: the file holds part of what
                      // was asked for
    ExitStopped = 130 // SIGINT or SIGTERM, as a shell reports a command ended by SIGINT
};

ExitStatus RunExitStatus(bool failed, bool stopped, const TRunTally &tally);

} // namespace foltrin
