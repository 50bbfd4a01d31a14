#pragma once
// One phrase to the list of its notices: the portal's extended search, every result page, the
// notice links and the prices the list shows.

#include "scraper/net/fetcher.h"
#include "scraper/notices/layout.h"
#include "scraper/run/runhost.h"
#include "scraper/search/pricelist.h"

#include <QDate>
#include <QSet>
#include <QStringList>

namespace foltrin {

// The search filters of a run. A null date means "not set".
struct PhraseFilters {
    bool IncludeFinished = false;
    QDate PublishedFrom, PublishedTo, UpdatedFrom;
};

// A notice link as the result list gives it, made absolute on the portal: a link that holds
// "https://" nowhere is taken as a path on the portal, whatever it begins with.
QString AbsoluteNoticeUrl(const QString &link, const QString &portalOrigin);

// UTF-8 bytes, every byte but an ASCII letter or digit as "%XX" (a blank is "%20", never "+").
QString PercentEncodeUtf8(const QString &text);

// The unique notice links of one phrase in the order first seen; letter case is ignored when
// comparing. A hash set beside the list keeps a phrase with tens of thousands of results linear.
class TNoticeUrls {
  public:
    bool AddIfNew(const QString &url);
    void Clear();
    const QStringList &Urls() const { return m_urls; }
    qsizetype Count() const { return m_urls.size(); }

  private:
    QStringList m_urls;
    QSet<QString> m_folded;
};

// The URL of one result page. Dates are "dd.MM.yyyy" or empty when not set.
QString SearchUrl(const QString &portalOrigin, const QString &searchText, const QString &pageNumber,
                  const PhraseFilters &filters);

// GivenUp: a result page could not be loaded even in its repeat round; the notices found
// before it are in noticeUrls all the same.
enum class HarvestOutcome { Completed, GivenUp, Stopped };

// The result list is read with the layout's markers. A search that finds more than the portal
// lists (TSearchMarkers::ListCeiling) is split by publication dates until each part lists all
// it finds; what still cannot be listed (one day over the ceiling, or no start date to split)
// is logged and counted in outOfReach.
HarvestOutcome HarvestPhrase(const QString &searchText, const QString &portalOrigin,
                             const PhraseFilters &filters, IRunHost &host, IPageSource &pages,
                             TNoticeUrls &noticeUrls, TPriceList &prices,
                             const TLayout &layout = ClassicLayout(), qint64 *outOfReach = nullptr);

} // namespace foltrin
