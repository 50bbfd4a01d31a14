#pragma once
// What a run needs from the front end that shows it: the log, the progress display, the lock
// set, the "open" action and the inputs. The window implements it with its controls, the
// command-line front end with stdout and its arguments, tests with a recording fake.
//
// Every call is made on the thread the object lives in (the UI thread): the worker hands each
// one over and waits for it, so implementations need no locking.

#include <QDate>
#include <QObject>
#include <QString>

namespace foltrin {

// The date pickers' not-set state.
inline QDate NullPickerDate() {
    return QDate(1899, 12, 30);
}

class IWindowServices : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Log
    virtual void AppendLog(const QString &line) = 0;
    virtual void ClearLog() = 0;
    virtual QString LogText() const = 0; // lines separated by "\n"

    // Progress display: maximum and position already clipped; the hint is shown from now on.
    virtual void SetProgress(int maximum, int position, const QString &hint) = 0;
    // Disables (true) or enables the phrase list, "СТАРТ", the date pickers and the check box.
    virtual void SetLocked(bool locked) = 0;
    virtual void ProcessPendingEvents() {}
    // The desktop's "open" action for the result file.
    virtual void OpenFile(const QString &path) = 0;

    // Inputs, read at the moments the run needs them.
    virtual int PhraseLineCount() const = 0;         // not counting a final empty line
    virtual QString PhraseLine(int index) const = 0; // empty beyond the end
    virtual bool IncludeFinished() const = 0;
    // Each picker's day, or NullPickerDate() when it is not set.
    virtual QDate DatePublished() const = 0;
    virtual QDate DatePublished2() const = 0;
    virtual QDate DateUpdated() const = 0;
    virtual int IntervalSeconds() const = 0;
};

} // namespace foltrin
