#include "scraper/output/celltypes.h"

#include <QDate>
#include <QRegularExpression>

namespace foltrin {

std::optional<double> ParsePrice(const QString &value) {
    QString compact = value;
    compact.remove(u' ').remove(QChar(0x00A0)).remove(QChar(0x202F)).remove(QChar(0x2009));
    static const QRegularExpression shape(QStringLiteral("^[0-9]+([.,][0-9]+)?$"));
    if (!shape.match(compact).hasMatch())
        return std::nullopt;
    if (compact.size() - (compact.contains(u',') || compact.contains(u'.') ? 1 : 0) > 15)
        return std::nullopt;
    compact.replace(u',', u'.');
    bool ok = false;
    const double number = compact.toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

namespace {
// The number the ASCII digits at value[from, from + count) spell; -1 when one is not a digit.
int Digits(const QString &value, qsizetype from, qsizetype count) {
    int number = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = value[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        number = number * 10 + (c - u'0');
    }
    return number;
}
} // namespace

// Read by hand: a date parser with a format costs more than the rest of the row, and the run
// writes thousands of rows a minute.
std::optional<CellDate> ParseDate(const QString &value) {
    if ((value.size() != 10 && value.size() != 16) || value[2] != u'.' || value[5] != u'.')
        return std::nullopt;
    const int day = Digits(value, 0, 2), month = Digits(value, 3, 2), year = Digits(value, 6, 4);
    if (day < 0 || month < 0 || year < 1900 || !QDate::isValid(year, month, day))
        return std::nullopt;
    CellDate date{year, month, day, 0, 0, value.size() > 10};
    if (!date.WithTime)
        return date;
    if (value[10] != u' ' || value[13] != u':')
        return std::nullopt;
    const int hour = Digits(value, 11, 2), minute = Digits(value, 14, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    date.Hour = hour;
    date.Minute = minute;
    return date;
}

ZonedTime SplitZone(const QString &value) {
    static const QRegularExpression zoned(
        QStringLiteral("^(\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d) \\((МСК(?:[+-]\\d{1,2})?)\\)$"));
    if (const QRegularExpressionMatch m = zoned.match(value); m.hasMatch())
        return {m.captured(1), m.captured(2)};
    return {value, QString()};
}

} // namespace foltrin
