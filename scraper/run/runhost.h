#pragma once
// What the run's page source needs from the run that drives it: the stop request and the wait
// before a request (which also holds a paused run); and where the run's lines go. The run
// implements both; tests give recording fakes.

#include <QString>

#include <atomic>

namespace foltrin {

class IRunHost {
  public:
    virtual ~IRunHost() = default;
    virtual bool StopRequested() = 0;
    // Blocks until the interval between requests, or atLeastMs when that is longer, has passed
    // since sinceTick (the end of the last successful request, or of the failed attempt before
    // a retry), held time included; returns at once on a stop and soon after *cancelled turns
    // true.
    virtual void WaitForInterval(quint32 sinceTick, quint32 atLeastMs,
                                 const std::atomic<bool> *cancelled) = 0;
};

// The run's log, seen from the pieces of the run that put lines into it.
class IRunLines {
  public:
    virtual ~IRunLines() = default;
    // One log line, without time stamp.
    virtual void Line(const QString &text) = 0;
    // One failure the run goes on after (see runoutcome.h for the texts): "Ошибка: <text>".
    virtual void ErrorLine(const QString &text) = 0;
};

} // namespace foltrin
