#pragma once
// What the engine asks the operating system in many places: the tick counter and the system's
// text for an error number; beside them, the date formats of file names and log lines. Not every
// system call is here: the result file (open, write, ftruncate, fsync of its folder),
// filesync.cpp (fdatasync), the folder lock (flock) and the workbook (the thread's numeric
// locale) call POSIX where they work, and a port to another system changes those too.

#include <QDate>
#include <QString>

namespace foltrin {

// Milliseconds since the system started, truncated to 32 bits: wraps after about 49.7 days.
quint32 TickCount();

// The system's text for an errno value ("No space left on device"), never a bare number.
QString SystemErrorText(int error);

// Raises the calling thread's nice value by steps (19 at most), so that other threads and
// programs get the processor first when they want it; threads it starts later inherit it.
// Without privileges it cannot be undone. A system that refuses leaves the priority as it is.
void LowerThreadPriority(int steps);

} // namespace foltrin

namespace foltrin {

// Local date and time, "dd.MM.yyyy H:mm:ss". The program speaks Russian and writes its dates the
// Russian way whatever the machine's locale: under en_US the short date held "/", which made a
// file name a folder, and cron's empty LANG gave "15 Dec 2026".
QString TimeStamp();

// "dd.MM.yyyy", as used in file names and log lines.
QString ShortDate(const QDate &date);

} // namespace foltrin
