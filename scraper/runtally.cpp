#include "scraper/runtally.h"

namespace foltrin {

QString TRunTally::SummaryLine() const {
    return QStringLiteral("Итог: записано строк %1, загружено заявок %2, ошибок загрузки %3, без "
                          "обработчика %4, отсеяно по минус-словам %5")
        .arg(RowsWritten)
        .arg(NoticesLoaded)
        .arg(PagesGivenUp)
        .arg(NoHandler)
        .arg(Filtered);
}

ExitStatus RunExitStatus(bool failed, bool stopped, const TRunTally &tally) {
    if (stopped)
        return ExitStopped;
    if (failed || (tally.Requests > 0 && tally.Answered == 0))
        return ExitFailed;
    return tally.PagesGivenUp > 0 ? ExitPartial : ExitDone;
}

} // namespace foltrin
