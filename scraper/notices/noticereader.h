#pragma once
// Deciding the kind of a notice page, cutting the title the minus-word filter reads and reading
// the page's row, all by the markers of a layout. The filter itself is the caller's:
//
//     const TNoticeKind *kind = reader.KindOf(url, page);
//     const QString title = reader.FilterTitle(kind, page);
//     if (!PassesPhraseFilter(title, minusWords))             -> rejected, log the title
//     else if (!kind)                                          -> no reader for the page
//     else  file.WriteNoticeRow(reader.Read(*kind, url, page, prices));

#include "scraper/notices/columnreader.h"
#include "scraper/notices/layout.h"
#include "scraper/notices/noticerecord.h"
#include "scraper/notices/pricelist.h"

#include <QString>
#include <map>

namespace foltrin {

// Host and port of an origin such as "https://127.0.0.1:8443": the part notice URLs are matched on.
QString PortalHost(const QString &portalOrigin);

class TNoticeReader {
  public:
    // The layout must outlive the reader.
    TNoticeReader(const TLayout &layout, const QString &portalOrigin);

    // The first kind whose path (or one of its further paths) follows the portal host in the URL,
    // else an unlisted card kind (see TLayout::UnlistedCards); nullptr for none.
    const TNoticeKind *KindOfUrl(const QString &url) const;
    // The kind of the URL or, where that kind's row says so, the kind the page's content shows.
    const TNoticeKind *KindOf(const QString &url, const QString &page) const;
    // The title cut with the kind's markers, cleaned and freed of markup: what the minus-word
    // filter reads and the rejection line shows. Empty for no kind.
    QString FilterTitle(const TNoticeKind *kind, const QString &page) const;
    // The row of the page; the 223 layouts take the price the search results showed.
    NoticeRecord Read(const TNoticeKind &kind, const QString &url, const QString &page,
                      const TPriceList &prices, MissingMarkers *missing = nullptr) const;

  private:
    // The kind a card under /epz/order/notice/<kind>/view/ is read as when the layout names no
    // kind for it, made once per name; nullptr when the layout reads no unlisted cards.
    const TNoticeKind *UnlistedCardKind(const QString &url) const;

    const TLayout &m_layout;
    QString m_host;
    mutable std::map<QString, TNoticeKind> m_unlisted; // stable addresses for the kinds handed out
};

// The title cut with the kind's markers and cleaned (quotes doubled, as the log has always shown
// them); empty when there is no kind.
QString ExtractNoticeTitle(const TNoticeKind *kind, const QString &page);

} // namespace foltrin
