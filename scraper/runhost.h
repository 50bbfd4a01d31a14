#pragma once
// What the engine needs from the run that drives it: the log, outcome lines, the window's
// inputs, the stop request and the pause. The worker implements it by handing each call to the
// front end; tests implement it with a recording fake.

#include <QDate>
#include <QString>

namespace foltrin {

// The search filters of the window, read once per phrase. A null date means "not set".
struct PhraseFilters {
    bool IncludeFinished = false;
    QDate PublishedFrom, PublishedTo, UpdatedFrom;
};

class IRunHost {
  public:
    virtual ~IRunHost() = default;
    // One log line, without time stamp.
    virtual void AddLog(const QString &text) = 0;
    // "ok" or an error text containing "ERROR".
    virtual void ReportResult(const QString &result) = 0;
    // The interval between requests, in whole seconds; read before every attempt.
    virtual int IntervalSeconds() = 0;
    virtual PhraseFilters ReadFilters() = 0;
    virtual bool StopRequested() = 0;
    // Blocks while the window holds the run (pause); returns at once otherwise.
    virtual void HoldPoint() = 0;
};

} // namespace foltrin
