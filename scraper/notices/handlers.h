#pragma once
// The readers of the four notice-page layouts. Each cuts the fifteen values of one notice from
// its page and hands one row to context.WriteRow; a marker missing from the page empties its
// column only, so a reader never fails.

#include "scraper/notices/dispatch.h"

namespace foltrin {

// zk44: request for quotations in the table layout.
void WriteQuotationRequestRow(NoticeKind kind, const QString &url, const QString &page,
                              const NoticeContext &context);
// ea44, ea20, ok20, zk20, zk504, zp504, inm111: the card layout and its variants.
void WriteCardNoticeRow(NoticeKind kind, const QString &url, const QString &page,
                        const NoticeContext &context);
// purchase223: 223 purchase in the table layout; the price comes from the search results.
void WritePurchase223Row(NoticeKind kind, const QString &url, const QString &page,
                         const NoticeContext &context);
// notice223: 223 notice in the card layout; the price comes from the search results.
void WriteNotice223Row(NoticeKind kind, const QString &url, const QString &page,
                       const NoticeContext &context);

} // namespace foltrin
