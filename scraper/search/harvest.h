#pragma once
// One phrase to the list of its notices: the portal's extended search, every result page, the
// notice links and the prices the list shows.

#include "scraper/net/fetcher.h"
#include "scraper/notices/layout.h"
#include "scraper/notices/pricelist.h"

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
    bool AddIfNew(const QString &url, const ListEntryFacts &facts = {});
    void Clear();
    // What the list showed beside the URL's first entry; empty when it showed nothing.
    ListEntryFacts FactsOf(const QString &url) const { return m_facts.value(url.toLower()); }
    const QStringList &Urls() const { return m_urls; }
    qsizetype Count() const { return m_urls.size(); }

  private:
    QStringList m_urls;
    QSet<QString> m_folded;
    QHash<QString, ListEntryFacts> m_facts; // by folded URL, only for entries that showed any
};

// A date as the search and its log lines give it: "dd.MM.yyyy", or empty when not set.
QString SearchDateText(const QDate &date);

// The URL of one result page. Dates are "dd.MM.yyyy" or empty when not set.
QString SearchUrl(const QString &portalOrigin, const QString &searchText, const QString &pageNumber,
                  const PhraseFilters &filters);

// What a harvest meets as it goes, in order; the run turns each into its log line.
class IHarvestEvents {
  public:
    virtual ~IHarvestEvents() = default;
    // A search over this window of dates begins.
    virtual void Searching(const PhraseFilters &window) = 0;
    virtual void NoResults() = 0;
    // The page shows no total.
    virtual void NoTotal() = 0;
    // The first page's total, as the page shows it.
    virtual void TotalFound(const QString &shown) = 0;
    // The window finds more than the portal lists and cannot be cut (one day, or no start date).
    virtual void OutOfReach(const PhraseFilters &window, qint64 total, int ceiling,
                            qint64 missing) = 0;
    // The window finds more than the portal lists and is searched in two halves.
    virtual void WindowSplit(qint64 total, int ceiling, const PhraseFilters &first,
                             const PhraseFilters &second) = 0;
    // A result page was read: the phrase's unique notices so far.
    virtual void FoundSoFar(qsizetype count) = 0;
    // A notice the phrase listed already.
    virtual void RepeatedNotice(const QString &link) = 0;
    virtual void NextPage(const QString &number) = 0;
    // The portal names a next page, but the phrase has had all the result pages it may have:
    // missing of what it found are left out.
    virtual void PageCapReached(int pages, qint64 missing) = 0;
    // Every attempt at a result page failed: one more round, or the phrase is given up.
    virtual void PageRepeated(int number) = 0;
    virtual void PageGivenUp(int number) = 0;
    // Reading a loaded page failed.
    virtual void PageError(const QString &message) = 0;
    // Neither a total, nor an entry, nor the "no results" text: the layout does not fit.
    virtual void PageUnreadable(const QString &url) = 0;
    // The phrase's search ended (not after a stop).
    virtual void Finished(qsizetype count) = 0;
};

// GivenUp: a result page could not be loaded even in its repeat round; the notices found
// before it are in noticeUrls all the same.
// Ended: a page failed so that no request of the run can succeed (FetchResult::EndsRun).
enum class HarvestOutcome { Completed, GivenUp, Stopped, Ended };

// The result list is read with the layout's markers. A search that finds more than the portal
// lists (TSearchMarkers::ListCeiling) is split by publication dates until each part lists all
// it finds; what still cannot be listed (one day over the ceiling, or no start date to split)
// is logged and counted in outOfReach, and so is what lies beyond the last page a search may
// fetch (TPaging::MaxPages).
HarvestOutcome HarvestPhrase(const QString &searchText, const QString &portalOrigin,
                             const PhraseFilters &filters, IHarvestEvents &events,
                             IPageSource &pages, TNoticeUrls &noticeUrls, TPriceList &prices,
                             const TLayout &layout = ClassicLayout(), qint64 *outOfReach = nullptr);

} // namespace foltrin
