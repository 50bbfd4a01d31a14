#pragma once
// The typed reading of a result-file value: the workbook writes prices and dates as numbers and
// dates, the notice store keeps typed copies for sorting and filtering. Both read them alike.

#include <QString>
#include <optional>

namespace foltrin {

// A price such as "1 234 567,89" or "77": digits, blanks between the groups, one decimal comma or
// point. More than 15 digits would not survive as a number, so such a price stays text.
std::optional<double> ParsePrice(const QString &value);

struct CellDate {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0;
    bool WithTime = false;
};
// "dd.MM.yyyy" or "dd.MM.yyyy HH:mm", exactly: a value that only looks like one (a single-digit
// day, a time with seconds, anything around it) stays text.
std::optional<CellDate> ParseDate(const QString &value);

// The portal writes every deadline in the customer's local time with its zone after it,
// "09.10.2026 10:00 (МСК+2)": the time and the zone ("МСК+2") apart. Any other value comes back
// whole, with no zone.
struct ZonedTime {
    QString Time;
    QString Zone;
};
ZonedTime SplitZone(const QString &value);

} // namespace foltrin
