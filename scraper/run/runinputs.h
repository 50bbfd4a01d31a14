#pragma once
// Everything a run reads, taken once when it starts. Only the interval stays live: the person
// may change it during a run (TRunGate::SetIntervalSeconds).

#include "scraper/run/appfolders.h"
#include "scraper/run/settings.h"

#include <QDate>
#include <QStringList>
#include <functional>

namespace foltrin {

// The date pickers' "не задана"; a command-line run without a publication date is named after it.
inline QDate NullPickerDate() {
    return QDate(1899, 12, 30);
}

struct RunInputs {
    QString ProgramFolder; // with its trailing separator: result file, log file, proxy.txt
    TSettings Settings;
    QStringList PhraseLines; // as the phrase list holds them, a final empty line not counted
    bool IncludeFinished = false;
    bool OnlyNew = false; // skip the notices notices.sqlite knows; write each notice once per run
    // A null date is "not set".
    QDate DatePublished, DatePublished2, DateUpdated;
    bool StartedFromCommandLine = false;
    // The TLS client certificate and key the front end found, and where it looked (for the error
    // text); none found: 01cert.pem and 01key.pem in the current folder.
    TCertificateFiles Certificates;
    int IntervalSeconds = 0;       // the interval when the run starts
    std::function<quint32()> Tick; // the tick counter; the system's by default
};

} // namespace foltrin
