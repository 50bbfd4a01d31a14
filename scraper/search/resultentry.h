#pragma once
// One entry of the portal's result list, read with the layout's markers: the notice link, the
// price, the last edition date and the stage the list shows.

#include "scraper/notices/layout.h"
#include "scraper/notices/pricelist.h"

#include <QString>

namespace foltrin {

// The price of the entry after the layout's price clean-up; empty when the entry shows none.
QString EntryPrice(const TLayout &layout, const QString &entry);

// The entry's last edition date and stage, where the layout has markers for them. A date the
// list shows as dd.MM.yyyy becomes yyyy-MM-dd; anything else gives no date.
ListEntryFacts EntryFacts(const TLayout &layout, const QString &entry);

// The link as it stands in the entry (not yet made absolute); false when the entry has no link
// anchor or no link after it, so that the harvest skips the entry.
bool EntryLink(const TLayout &layout, const QString &entry, QString &link);

} // namespace foltrin
