#pragma once
// Where a run's output goes: the window's log and progress bar, or the console.

#include "scraper/run/runoutcome.h"

#include <QString>

namespace foltrin {

// Called on the run's thread, in the order things happen; LogLine also from the front end's
// thread for its pause and stop notes, under the same lock as the run's own lines, so that a
// front end that takes the calls through one queue shows them in the order of the log file.
class IRunEvents {
  public:
    virtual ~IRunEvents() = default;
    // One time-stamped log line.
    virtual void LogLine(const QString &line) = 0;
    // Maximum and position already clipped (see ProgressDisplay); the hint is shown from now on.
    virtual void Progress(int maximum, int position, const QString &hint) = 0;
    // true: the run starts (the log is cleared and the inputs locked before its first line);
    // false: the run has ended (the inputs are unlocked).
    virtual void RunningState(bool running) = 0;
    // The desktop's "open" action for the result file.
    virtual void OpenFile(const QString &path) = 0;
    // The very last call of a run.
    virtual void Ended(const RunOutcome &outcome) = 0;
};

// The progress a display shows for a maximum and a position.
struct ProgressStep {
    int Maximum, Position;
    QString Hint;
};
ProgressStep ProgressDisplay(int maximum, int position);

} // namespace foltrin
