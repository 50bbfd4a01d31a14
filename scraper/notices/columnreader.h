#pragma once
// Reading the row of a notice page with its kind's column table. A marker missing from the page
// empties its column only, so reading never fails.

#include "scraper/notices/layout.h"
#include "scraper/notices/noticerecord.h"

#include <QString>
#include <QStringList>
#include <array>

namespace foltrin {

// For each column, what was not found on the page (a marker, the section, the list price), as a
// person repairing a layout reads it; empty where everything was found.
using MissingMarkers = std::array<QString, NoticeColumnCount>;

// listPrice: the price the search results showed for the URL, empty when they showed none.
// priceRemove: the layout's texts that the price clean-up deletes.
NoticeRecord ReadNoticeRow(const TNoticeKind &kind, const QString &url, const QString &page,
                           const QString &listPrice, const QStringList &priceRemove,
                           MissingMarkers *missing = nullptr);

// The first of the markers that ExtractBetween does not find in text, quoted, with what it is;
// empty when the cut finds all of them.
QString MissingMarker(const QString &text, const TMarkers &markers);

} // namespace foltrin
