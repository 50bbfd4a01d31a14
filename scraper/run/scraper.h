#pragma once
// TScraper: runs one TRun on its own thread. Created held, started with start(); what the run
// shows leaves as signals, which reach receivers on other threads queued and in order. The front
// end owns it: destroying it stops the run and waits for its end steps.

#include "scraper/run/run.h"

#include <QThread>

namespace foltrin {

class TScraper : public QThread {
    Q_OBJECT
  public:
    explicit TScraper(RunInputs inputs, QObject *parent = nullptr);
    ~TScraper() override;

    // Pause: the run stops at its next wait and makes no request and writes no row until
    // released. Any thread.
    void Hold() { m_gate.Hold(); }
    void Release() { m_gate.Release(); }
    bool IsHeld() const { return m_gate.IsHeld(); }
    // Stop: seen at the run's next check, a held run included; the run still runs its end steps.
    void RequestStop() { m_gate.RequestStop(); }
    // The interval box stays live during a run.
    void SetIntervalSeconds(int seconds) { m_gate.SetIntervalSeconds(seconds); }
    // A time-stamped line of the front end's (pause, stop) into the run's log and its file.
    void Note(const QString &text) { m_run.Note(text); }

  Q_SIGNALS:
    void LogLine(const QString &line);
    void Progress(int maximum, int position, const QString &hint);
    // RunProgress as its share of the whole run (0..1000) and its text.
    void WholeProgress(int permille, const QString &text);
    void RunningChanged(bool running);
    void OpenFileRequested(const QString &path);
    // The last signal of a run.
    void Ended(const foltrin::RunOutcome &outcome);

  protected:
    void run() override;

  private:
    // Turns every call of the run into the signal of the same meaning.
    class TSignals : public IRunEvents {
      public:
        explicit TSignals(TScraper &owner) : m_owner(owner) {}
        void LogLine(const QString &line) override { Q_EMIT m_owner.LogLine(line); }
        void Progress(int maximum, int position, const QString &hint) override {
            Q_EMIT m_owner.Progress(maximum, position, hint);
        }
        void WholeProgress(const RunProgress &progress) override {
            Q_EMIT m_owner.WholeProgress(progress.Permille(), progress.Text());
        }
        void RunningState(bool running) override { Q_EMIT m_owner.RunningChanged(running); }
        void OpenFile(const QString &path) override { Q_EMIT m_owner.OpenFileRequested(path); }
        void Ended(const RunOutcome &outcome) override { Q_EMIT m_owner.Ended(outcome); }

      private:
        TScraper &m_owner;
    };

    TRunGate m_gate;
    TSignals m_signals{*this};
    TRun m_run;
};

} // namespace foltrin
