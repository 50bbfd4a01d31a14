#pragma once
// Where a run's output goes: the window's log and progress bar, or the console.

#include "scraper/run/runoutcome.h"

#include <QString>

namespace foltrin {

// How far the whole run has got: phrase line Phrase of Phrases (blank lines count), and notice
// Notice of the Notices that phrase found (0 of 0 while its results are being searched). All
// zero: no run is under way (or it failed); Done: it went through every phrase.
struct RunProgress {
    int Phrase = 0, Phrases = 0, Notice = 0, Notices = 0;
    bool Done = false;
    // "фраза 2 из 5 · заявка 3 из 12"; "фраза 2 из 5" while searching; "готово"; empty at rest.
    QString Text() const;
    // 0..1000 over the whole run; it never goes back within one run.
    int Permille() const;
    bool operator==(const RunProgress &) const = default;
};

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
    // Right after each Progress: the same step as part of the whole run.
    virtual void WholeProgress(const RunProgress &) {}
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
