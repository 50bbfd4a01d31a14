#include "scraper/platform.h"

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

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace foltrin {

QString TimeStamp() {
    static const QString timeFormat = [] {
        QString f = QLocale::system().timeFormat(QLocale::LongFormat);
        f.remove(QRegularExpression(QStringLiteral("\\s*\\bt\\b")));
        return f.trimmed();
    }();
    const QDateTime now = QDateTime::currentDateTime();
    return ShortDate(now.date()) + u' ' + QLocale::system().toString(now.time(), timeFormat);
}

QString ShortDate(const QDate &date) {
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

} // namespace foltrin
