#include "platform.h"

#include <ctime>

namespace foltrin {

quint32 TickCount() {
    // CLOCK_BOOTTIME keeps counting through suspend, like the tick counter of the desktop
    // systems the users come from.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return quint32(quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u);
}

} // namespace foltrin
