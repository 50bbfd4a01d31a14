#pragma once
// The fifteen values of one notice, in result-file column order.

#include <QString>
#include <array>

namespace foltrin {

constexpr int NoticeColumnCount = 15;

struct NoticeRecord {
    std::array<QString, NoticeColumnCount> Values;
};

// Column headers of the result file, in column order.
const std::array<QString, NoticeColumnCount> &NoticeColumnHeaders();

} // namespace foltrin
