#include "scraper/run/runlog.h"

#include "scraper/common/platform.h"
#include "scraper/common/runerror.h"

namespace foltrin {

namespace {
QString Stamped(const QString &text) {
    return TimeStamp() + QStringLiteral(": ") + text;
}
} // namespace

void TRunLog::Start(const QString &path) {
    QMutexLocker lock(&m_mutex);
    m_events.RunningState(true);
    try {
        m_file.Open(path);
    } catch (const RunError &e) {
        m_failure = e.Message();
        m_failureSaid = false;
    }
}

void TRunLog::Line(const QString &text) {
    const QString line = Stamped(text);
    QMutexLocker lock(&m_mutex);
    // The file first: a line anybody has seen is in the log even when the run is killed next.
    QString failure;
    if (m_file.IsOpen()) {
        try {
            m_file.Append(line);
        } catch (const RunError &e) {
            // Shown once; the run goes on and ends as failed, since its log is incomplete.
            try {
                m_file.Close();
            } catch (const RunError &) {
                // the first failure is the one to show
            }
            m_failure = failure = e.Message();
        }
    }
    m_events.LogLine(line);
    if (!m_failureSaid) {
        m_failureSaid = true;
        m_events.LogLine(Stamped(m_failure));
    }
    if (!failure.isEmpty())
        m_events.LogLine(Stamped(failure));
}

void TRunLog::ErrorLine(const QString &text) {
    Line(QStringLiteral("Ошибка: ") + text);
}

QString TRunLog::Finish() {
    QMutexLocker lock(&m_mutex);
    try {
        m_file.Close();
    } catch (const RunError &e) {
        if (m_failure.isEmpty()) {
            m_failure = e.Message();
            m_events.LogLine(Stamped(m_failure));
        }
    }
    return m_failure;
}

} // namespace foltrin
