#pragma once
// TRun: one scrape run, from its start line to its last log line. A plain class: it takes its
// inputs once, shows everything through IRunEvents and never waits for whoever shows it. TScraper
// runs it on a thread; tests drive it directly.

#include "scraper/net/fetcher.h"
#include "scraper/notices/layout.h"
#include "scraper/output/logfile.h"
#include "scraper/run/rungate.h"
#include "scraper/run/runhost.h"
#include "scraper/run/runinputs.h"
#include "scraper/run/runoutcome.h"

#include <QMutex>
#include <QSet>
#include <optional>

namespace foltrin {

class TResultFile;
class TSeenFilter;
class TWorkbook;

// Where a run's output goes. Called on the run's thread (log lines from a front end's pause and
// stop requests come from the front end's thread), in the order things happen.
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

class TRun : private IRunHost {
  public:
    TRun(RunInputs inputs, IRunEvents &events, TRunGate &gate);

    // Runs the whole run and returns how it ended (also given to IRunEvents::Ended).
    RunOutcome Execute();

    // A time-stamped line from the front end (pause, stop) into the log and its file. Any thread.
    void Note(const QString &text);

  private:
    // IRunHost, for the fetcher and the harvest
    void AddLog(const QString &text) override;
    void ReportResult(const QString &result) override;
    bool StopRequested() override { return m_gate.StopRequested(); }
    void WaitForInterval(quint32 sinceTick) override;

    void Log(const QString &line);
    void UpdateProgress();
    // Returns false when the run was stopped.
    bool MainBody(TPageFetcher &fetcher, TResultFile &file, const TLayout &layout,
                  TWorkbook &workbook, std::optional<TSeenFilter> &seen);
    // One row into the result file and the workbook, and the notice into the seen filter.
    void WriteRow(const NoticeRecord &row, bool recognised, const QString &url,
                  const QString &searchText, TResultFile &file, TWorkbook &workbook,
                  TSeenFilter &seen);
    // A run that leaves no row behind where it should not leave a file removes what it made.
    void RemoveFilesWithoutRows(bool failed);
    // Whether the run ends without a row and removes its files (an only-new run, or a failed one).
    bool LeavesNoFile(bool failed) const;

    RunInputs m_inputs;
    IRunEvents &m_events;
    TRunGate &m_gate;

    QMutex m_logMutex; // the run's thread and the front end's both log
    TLogFile m_logFile;
    QString m_logFailure; // the first failure to write the log file; the run then fails

    QString m_workbookFailure;     // the workbook could not be written; the CSV goes on
    QStringList m_madeFiles;       // the result file and the workbook, once this run created them
    QSet<QString> m_unlistedKinds; // kinds the layout does not name, said once per run

    int m_progressPosition = 0;
    int m_progressMax = 0;
    TRunTally m_tally;
};

} // namespace foltrin
