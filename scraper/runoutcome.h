#pragma once
// How a run ended, and the error texts of a run, built here and nowhere else.

#include <QMetaType>
#include <QString>

namespace foltrin {

struct RunOutcome {
    enum Kind { Done, Failed, Stopped };
    Kind Result = Done;
    QString Text; // Failed: what went wrong
};

// "ERROR <search text>: <message>": one request or one page that failed; the run goes on.
QString RequestErrorText(const QString &searchText, const QString &message);
// The portal answers 434 while it is under maintenance.
QString MaintenanceErrorText();
// "ERROR_<message>": the run itself failed and ends.
QString RunErrorText(const QString &message);
// The texts above all contain "ERROR"; anything else reports a completed run.
bool IsErrorText(const QString &result);

} // namespace foltrin

Q_DECLARE_METATYPE(foltrin::RunOutcome)
