#pragma once
// TScraper: the worker thread of one run. Created held, released with start(), frees itself
// when its run ends. It shows everything through four operations that it hands to the UI thread
// and waits for: AddLog, UpdateProgress, SetRunningState and ReportResult.

#include "scraper/fetcher.h"
#include "scraper/runhost.h"
#include "scraper/settings.h"
#include "scraper/windowservices.h"

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>

namespace foltrin {

struct TRunConfig {
    QString ProgramFolder; // with its trailing separator: result file, log file, proxy.txt
    TSettings Settings;
    bool StartedFromCommandLine = false;
    std::function<quint32()> Tick; // the tick counter; the system's by default
};

class TScraper : public QThread, private IRunHost {
    Q_OBJECT
  public:
    TScraper(IWindowServices &window, TRunConfig config);

    // Pause: the worker stops at its next check point and makes no request, no hand-off and
    // writes no row until released. Called from the UI thread.
    void Hold();
    void Release();
    bool IsHeld() const;

    // Stop: seen at the next check; the run still runs its end steps.
    void RequestStop();
    // The window is going away: every later hand-off fails at once instead of waiting for it.
    // Called from the UI thread, which may then wait for the worker to end.
    void Detach();

    // The progress the window would show for a maximum and a position.
    struct Progress {
        int Maximum, Position;
        QString Hint;
    };
    static Progress ProgressDisplay(int maximum, int position);

  Q_SIGNALS:
    // Emitted last, from the worker thread: failed is true when the run's main body or its
    // start failed (an "ERROR_" report).
    void Ended(bool failed);

  protected:
    void run() override; // Execute

  private:
    // IRunHost, for the fetcher and the harvest
    void AddLog(const QString &text) override;
    void ReportResult(const QString &result) override;
    int IntervalSeconds() override;
    PhraseFilters ReadFilters() override;
    bool StopRequested() override;
    void HoldPoint() override;

    // Runs fn on the UI thread and waits; an exception there is rethrown here.
    void HandOff(const std::function<void()> &fn);
    void UpdateProgress();
    void SetRunningState();
    void MainBody(TPageFetcher &fetcher, class TResultFile &file);

    IWindowServices &m_window;
    TRunConfig m_config;

    // Hand-off fields: written by the worker only before a hand-off.
    QString m_result;
    bool m_cursorHourGlass = false;
    int m_progressBarPosition = 0;
    int m_progressBarMax = 0;

    mutable QMutex m_holdMutex;
    QWaitCondition m_released;
    bool m_held = false;
    std::atomic<bool> m_detached{false};
};

} // namespace foltrin
