#pragma once
// The fifteen values of one notice, in result-file column order. The values are plain text:
// the result file doubles the quotes when it writes a line.

#include <QString>
#include <array>

namespace foltrin {

constexpr int NoticeColumnCount = 15;

// The columns by name, in result-file order.
enum class NoticeColumn {
    Law,
    Price,
    Number,
    Title,
    Platform,
    Placed,
    Updated,
    Customer,
    InnKpp,
    Address,
    Deadline,
    Url,
    Contact,
    Phone,
    Email,
};

struct NoticeRecord {
    std::array<QString, NoticeColumnCount> Values;

    QString &operator[](NoticeColumn column) { return Values[size_t(column)]; }
    const QString &operator[](NoticeColumn column) const { return Values[size_t(column)]; }
};

// A page was read as a notice only when its reader found the notice's number and its title; a
// row without them means the layout no longer fits the page (the portal changed its markup).
bool NoticeRecognised(const NoticeRecord &record);

// Column headers of the result file, in column order.
const std::array<QString, NoticeColumnCount> &NoticeColumnHeaders();

// The name a layout file gives the column ("price", "innKpp", ...); empty for no column.
QString NoticeColumnKey(NoticeColumn column);
// The column of a layout file's name; false when there is none.
bool NoticeColumnOfKey(const QString &key, NoticeColumn &column);

} // namespace foltrin
