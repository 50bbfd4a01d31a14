/*
 * Cuts single facts out of one result-list entry with the start, second and end markers of the
 * layout. EntryPrice and EntryFacts clean what they cut; EntryLink returns the address raw. Date
 * and status are looked up only where the layout has a start marker, and otherwise stay empty.
 */
#include "scraper/search/resultentry.h"

#include "scraper/common/textutil.h"
#include "scraper/notices/cleaning.h"

#include <QDate>

namespace foltrin {

QString EntryPrice(const TLayout &layout, const QString &entry) {
    const TMarkers &price = layout.Search.Price;
    return CleanPrice(ExtractBetween(entry, price.Start, price.Second, price.End),
                      layout.PriceRemove);
}

ListEntryFacts EntryFacts(const TLayout &layout, const QString &entry) {
    ListEntryFacts facts;
    const TMarkers &updated = layout.Search.Updated;
    if (!updated.Start.isEmpty()) {
        const QString shown =
            Trim(HtmlToText(ExtractBetween(entry, updated.Start, updated.Second, updated.End)));
        const QDate date = QDate::fromString(shown, QStringLiteral("dd.MM.yyyy"));
        if (date.isValid())
            facts.Updated = date.toString(QStringLiteral("yyyy-MM-dd"));
    }
    const TMarkers &status = layout.Search.Status;
    if (!status.Start.isEmpty())
        facts.Status = CollapseBlanks(
            Trim(HtmlToText(ExtractBetween(entry, status.Start, status.Second, status.End))));
    return facts;
}

bool EntryLink(const TLayout &layout, const QString &entry, QString &link) {
    // The link start counts only after the anchor, so earlier links in the entry are ignored. An
    // address without its closing quote still returns true, with an empty link.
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
