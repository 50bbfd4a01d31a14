#pragma once
// What the fetcher and the search harvest need from the run that drives them: the log, outcome
// lines, the stop request and the wait before a request (which also holds a paused run). The run
// implements it; tests give a recording fake.

#include <QString>

namespace foltrin {

class IRunHost {
  public:
    virtual ~IRunHost() = default;
    // One log line, without time stamp.
    virtual void AddLog(const QString &text) = 0;
    // "ok" or an error text (see runoutcome.h).
    virtual void ReportResult(const QString &result) = 0;
    virtual bool StopRequested() = 0;
    // Blocks until the interval between requests has passed since sinceTick (the tick at the
    // end of the last successful request), held time included; returns at once on a stop.
    virtual void WaitForInterval(quint32 sinceTick) = 0;
};

} // namespace foltrin
