#pragma once
// One run per program folder: two runs at once (an overlapping cron job, the window beside a
// nightly run) wrote the same result file and lost each other's rows.

#include <QString>

namespace foltrin {

class TFolderLock {
  public:
    enum class Result { Locked, Busy, Failed };

    // folder ends with its separator, as the program folder does.
    explicit TFolderLock(QString folder);
    ~TFolderLock();
    TFolderLock(const TFolderLock &) = delete;
    TFolderLock &operator=(const TFolderLock &) = delete;

    // Takes an exclusive lock on ".foltrin.lock" in the folder without waiting; the lock lasts
    // as long as this object. Busy: another run holds it. Failed: the lock file could not be
    // opened or locked. Message() says which, naming the folder.
    Result TryLock();
    bool IsLocked() const { return m_locked; }
    QString Message() const { return m_message; }

  private:
    QString m_folder;
    QString m_message;
    int m_fd = -1;
    bool m_locked = false;
};

} // namespace foltrin
