#pragma once
// When a file's written data is made durable: at most once a second while it is written, and
// whenever asked (at close). Shared by the result file and the log file; each says its own error.

#include "scraper/common/platform.h"

#include <QString>
#include <functional>

namespace foltrin {

class TFileSync {
  public:
    explicit TFileSync(std::function<quint32()> tick) : m_tick(std::move(tick)) {}

    // A file was (re)opened: nothing to sync yet, and the second starts now.
    void Opened();
    void Written() { m_dirty = true; }
    // Something was written and the last sync is a second or more ago.
    bool Due() const { return m_dirty && m_tick() - m_lastSync >= 1000; }
    // fdatasync of fd when something was written since the last sync; 0, or the errno.
    int Sync(int fd);
    int Count() const { return m_count; }

    // Closing the file: sync() (the last sync, which throws E), then closeFile() whatever the
    // sync threw (it returns its own error text, empty for none), and nothing is left to sync.
    // Throws E with the first of the two errors: some file systems report a lost write only when
    // the file is closed, but a sync that failed says more.
    template <typename E, typename SyncFn, typename CloseFn>
    void Close(SyncFn sync, CloseFn closeFile) {
        QString error;
        try {
            sync();
        } catch (const E &e) {
            error = e.Message();
        }
        const QString closeError = closeFile();
        Opened();
        if (error.isEmpty())
            error = closeError;
        if (!error.isEmpty())
            throw E(error);
    }

  private:
    std::function<quint32()> m_tick;
    quint32 m_lastSync = 0;
    bool m_dirty = false;
    int m_count = 0;
};

} // namespace foltrin
