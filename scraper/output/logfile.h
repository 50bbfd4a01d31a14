#pragma once
// The log file of a run, "log-<tick>.txt" in the program folder: every line is appended and
// handed to the system as it is logged, so a run that is killed keeps its log so far. One line
// per log line, CR LF after each, in the system's code page. What was written is made durable at
// most once a second and when the file is closed.

#include "scraper/common/platform.h"
#include "scraper/output/filesync.h"

#include <QFile>
#include <QString>
#include <QStringEncoder>
#include <functional>

namespace foltrin {

class TLogFile {
  public:
    explicit TLogFile(std::function<quint32()> tick = TickCount) : m_sync(std::move(tick)) {}

    // Creates (or empties) the file. Throws RunError with the system's reason.
    void Open(const QString &path);
    // Appends one line. Throws RunError; the lines before it stay.
    void Append(const QString &line);
    // Syncs and closes; closed afterwards even when it throws RunError.
    void Close();
    bool IsOpen() const { return m_file.isOpen(); }
    QString Path() const { return m_file.fileName(); }
    int SyncCount() const { return m_sync.Count(); }

  private:
    void Sync();

    QFile m_file;
    QStringEncoder m_encoder{QStringConverter::System};
    TFileSync m_sync;
};

} // namespace foltrin
