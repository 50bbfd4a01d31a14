/*
 * Runs fdatasync only when data is pending; after a failure the mark stays, so the next call tries
 * again.
 */
#include "scraper/output/filesync.h"

#include <cerrno>
#include <unistd.h>

namespace foltrin {

void TFileSync::Opened() {
    m_dirty = false;
    m_lastSync = m_tick();
}

int TFileSync::Sync(int fd) {
    if (!m_dirty)
        return 0;
    if (::fdatasync(fd) != 0)
        return errno;
    m_dirty = false;
    m_lastSync = m_tick();
    ++m_count;
    return 0;
}

} // namespace foltrin
