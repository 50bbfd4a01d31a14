#include "scraper/search/resultentry.h"

#include "scraper/common/textutil.h"
#include "scraper/notices/cleaning.h"

namespace foltrin {

QString EntryPrice(const TLayout &layout, const QString &entry) {
    const TMarkers &price = layout.Search.Price;
    return CleanPrice(ExtractBetween(entry, price.Start, price.Second, price.End),
                      layout.PriceRemove);
}

bool EntryLink(const TLayout &layout, const QString &entry, QString &link) {
    const qsizetype anchor = entry.indexOf(layout.Search.LinkAnchor);
    const qsizetype href = anchor < 0 ? -1 : entry.indexOf(layout.Search.LinkStart, anchor);
    if (href < 0)
        return false;
    const qsizetype from = href + layout.Search.LinkStart.size();
    const qsizetype quote = entry.indexOf(u'"', from);
    link = quote < 0 ? QString() : entry.mid(from, quote - from);
    return true;
}

} // namespace foltrin
