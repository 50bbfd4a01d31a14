#pragma once
// The one place a run waits: while it is held ("пауза") and between requests (the interval).
// A stop request opens the gate at once, a held run included. Called from any thread.

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace foltrin {

class TRunGate {
  public:
    void Hold();
    void Release();
    bool IsHeld() const;
    void RequestStop();
    bool StopRequested() const;
    void SetIntervalSeconds(int seconds);

    // Returns once the run is not held, or at once when a stop was requested.
    void HoldPoint();
    // Returns once the run is not held and the interval (as it stands while waiting), or
    // atLeastMs when that is longer, has passed since sinceTick on the tick counter; or at once
    // when a stop was requested or, within a tenth of a second, when *cancelled turns true.
    void WaitForInterval(quint32 sinceTick, const std::function<quint32()> &tick,
                         const std::atomic<bool> *cancelled = nullptr, quint32 atLeastMs = 0);

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_stop = false;
    int m_intervalSeconds = 0;
};

} // namespace foltrin
