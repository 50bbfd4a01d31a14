#pragma once
// The few places where the engine asks the operating system something. A Windows build swaps
// these bodies and nothing else.

#include <QDate>
#include <QString>

namespace foltrin {

// Milliseconds since the system started, truncated to 32 bits: wraps after about 49.7 days.
quint32 TickCount();

} // namespace foltrin

namespace foltrin {

// Local date and time as the system writes them: short date, a blank, long time (without the
// time zone that Qt's long format adds).
QString TimeStamp();

// The system's short date format for a day, as used in file names and log lines.
QString ShortDate(const QDate &date);

} // namespace foltrin
