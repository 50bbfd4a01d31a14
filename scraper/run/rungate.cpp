#include "scraper/run/rungate.h"

#include <chrono>

namespace foltrin {

void TRunGate::Hold() {
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void TRunGate::Release() {
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

bool TRunGate::IsHeld() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

void TRunGate::RequestStop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
}

bool TRunGate::StopRequested() const {
    std::lock_guard lock(m_mutex);
    return m_stop;
}

void TRunGate::SetIntervalSeconds(int seconds) {
    {
        std::lock_guard lock(m_mutex);
        m_intervalSeconds = qMax(0, seconds);
    }
    m_changed.notify_all();
}

void TRunGate::HoldPoint() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stop || !m_held; });
}

void TRunGate::WaitForInterval(quint32 sinceTick, const std::function<quint32()> &tick,
                               const std::atomic<bool> *cancelled, quint32 atLeastMs) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_stop || (cancelled && cancelled->load()))
            return;
        if (m_held) {
            // A cancel comes without a notification: it is looked for in short steps.
            m_changed.wait_for(lock, std::chrono::milliseconds(100));
            continue;
        }
        // Beyond 49.7 days the unsigned tick difference can never reach the interval; the run
        // then waits until it is stopped, as it would on the tick counter of the old desktop.
        const quint32 interval = qMax(
            atLeastMs, quint32(qMin<quint64>(quint64(m_intervalSeconds) * 1000u, 0xFFFFFFFFu)));
        const quint32 elapsed = quint32(tick() - sinceTick);
        if (elapsed >= interval)
            return;
        // The tick counter is the clock that counts; the wait is cut into short steps so that
        // an injected counter is looked at again, and a changed interval applies at once.
        m_changed.wait_for(lock, std::chrono::milliseconds(qMin<quint32>(interval - elapsed, 100)));
    }
}

} // namespace foltrin
