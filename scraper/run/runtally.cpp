#include "scraper/run/runtally.h"

namespace foltrin {

QString TRunTally::SummaryLine() const {
    QString line =
        QStringLiteral("Итог: записано строк %1, загружено заявок %2, ошибок загрузки %3, "
                       "без обработчика %4, отсеяно по минус-словам %5, не распознано %6")
            .arg(RowsWritten)
            .arg(NoticesLoaded)
            .arg(PagesGivenUp)
            .arg(NoHandler)
            .arg(Filtered)
            .arg(Unrecognised);
    if (SkippedKnown > 0)
        line += QStringLiteral(", пропущено уже собранных %1").arg(SkippedKnown);
    if (Changed > 0)
        line += QStringLiteral(", изменилось заявок %1").arg(Changed);
    if (NotRecorded > 0)
        line += QStringLiteral(", не отмечено в базе %1").arg(NotRecorded);
    if (OutOfReach > 0)
        line += QStringLiteral(", вне выдачи портала %1").arg(OutOfReach);
    return line;
}

ExitStatus RunExitStatus(bool failed, bool stopped, const TRunTally &tally) {
    if (stopped)
        return ExitStopped;
    if (failed || (tally.Requests > 0 && tally.Answered == 0))
        return ExitFailed;
    // A page the layout could not read is as much a hole in the file as one never loaded.
    return tally.PagesGivenUp > 0 || tally.Unrecognised > 0 || tally.OutOfReach > 0 ? ExitPartial
                                                                                    : ExitDone;
}

} // namespace foltrin
