#pragma once
// The one speaker of a run: every log line, the run's own and the front end's pause and stop
// notes, gets its time stamp, goes into the log file and then to the front end, all under one
// lock, so the file and the window show the same lines in the same order.

#include "scraper/output/logfile.h"
#include "scraper/run/runevents.h"
#include "scraper/run/runhost.h"

#include <QMutex>

namespace foltrin {

class TRunLog : public IRunLines {
  public:
    explicit TRunLog(IRunEvents &events) : m_events(events) {}

    // The run starts: the front end clears its log, then the log file is created at path. A
    // file that cannot be created is said after the first line and fails the run at its end.
    void Start(const QString &path);
    // Any thread.
    void Line(const QString &text) override;
    void ErrorLine(const QString &text) override;
    // Closes the log file and returns its first failure, or an empty text.
    QString Finish();

  private:
    QMutex m_mutex;
    IRunEvents &m_events;
    TLogFile m_file;
    QString m_failure;         // the first failure of the log file
    bool m_failureSaid = true; // an open failure waits for the first line to be said
};

} // namespace foltrin
