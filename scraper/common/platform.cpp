#include "scraper/common/platform.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/resource.h>

namespace foltrin {

quint32 TickCount() {
    // CLOCK_BOOTTIME keeps counting through suspend, like the tick counter of the desktop
    // systems the users come from.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return quint32(quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u);
}

QString SystemErrorText(int error) {
    char buffer[256] = {};
    // The GNU strerror_r may return its own static text instead of filling the buffer.
    const char *text = strerror_r(error, buffer, sizeof buffer);
    if (text == nullptr || *text == '\0')
        return QStringLiteral("ошибка %1").arg(error);
    return QString::fromLocal8Bit(text);
}

void LowerThreadPriority(int steps) {
    // On Linux a nice value belongs to one thread: PRIO_PROCESS with 0 names the calling one.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, 0);
    if (errno == 0)
        setpriority(PRIO_PROCESS, 0, qMin(19, now + steps));
}

} // namespace foltrin

#include <QDateTime>

namespace foltrin {

QString TimeStamp() {
    // A run at interval 0 logs thousands of lines a second, and the local time behind each
    // costs a look at the time zone file: the stamp is made again only when the second changes.
    thread_local qint64 stampedSecond = -1;
    thread_local QString stamp;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != stampedSecond) {
        stampedSecond = second;
        stamp =
            QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
    }
    return stamp;
}

QString ShortDate(const QDate &date) {
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace foltrin
