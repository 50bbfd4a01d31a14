#include "scraper/search/harvest.h"

#include "scraper/common/textutil.h"
#include "scraper/search/paging.h"
#include "scraper/search/resultentry.h"

#include <exception>
#include <optional>

namespace foltrin {

QString PercentEncodeUtf8(const QString &text) {
    static const char Hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const uchar b = uchar(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out.append(QLatin1Char(char(b)));
        } else {
            out.append(u'%');
            out.append(QLatin1Char(Hex[b >> 4]));
            out.append(QLatin1Char(Hex[b & 0xF]));
        }
    }
    return out;
}

bool TNoticeUrls::AddIfNew(const QString &url, const ListEntryFacts &facts) {
    const QString folded = url.toLower();
    if (m_folded.contains(folded))
        return false;
    m_folded.insert(folded);
    if (!facts.Updated.isEmpty() || !facts.Status.isEmpty())
        m_facts.insert(folded, facts);
    m_urls.append(url);
    return true;
}

void TNoticeUrls::Clear() {
    m_urls.clear();
    m_folded.clear();
    m_facts.clear();
}

QString SearchDateText(const QDate &date) {
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

namespace {

// The whole number a total such as "5 234" or "более 5&nbsp;000" shows; -1 for none.
qint64 TotalCount(const QString &text) {
    QString digits;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits += c;
    bool ok = false;
    const qint64 count = digits.left(15).toLongLong(&ok);
    return ok ? count : -1;
}

// The publication dates of a window that lists more than the portal will show, cut in two
// halves; nothing when the window cannot be cut (no start date, or one day).
std::optional<std::pair<PhraseFilters, PhraseFilters>> SplitWindow(const PhraseFilters &window) {
    const QDate to = window.PublishedTo.isValid() ? window.PublishedTo : QDate::currentDate();
    const QDate from = window.PublishedFrom;
    if (!from.isValid() || from >= to)
        return std::nullopt;
    PhraseFilters first = window, second = window;
    first.PublishedTo = from.addDays(from.daysTo(to) / 2);
    second.PublishedFrom = first.PublishedTo.addDays(1);
    second.PublishedTo = to;
    return std::make_pair(first, second);
}

struct HarvestState {
    const QString &SearchText;
    const QString &PortalOrigin;
    IHarvestEvents &Events;
    TNoticeUrls &NoticeUrls;
    TPriceList &Prices;
    const TSearchMarkers &Markers;
    const TLayout &Layout;
    QString CurrentUrl;
    PhraseFilters Window; // the publication dates searched now
    qint64 Total = -1;    // the window's total, from its first page; -1: not shown
    // The window's halves, when it finds more than the portal lists and can be cut.
    std::optional<std::pair<PhraseFilters, PhraseFilters>> Halves = std::nullopt;
    bool Unrecognised = false; // the last page held no total, no entry and no "no results" text
    qint64 Listed = 0;         // entries the window's pages listed so far, repeats too
    qint64 OutOfReach = 0;     // rows the portal found but will not list, over every window
};

void TakeEntry(HarvestState &s, const QString &entry) {
    QString link;
    if (!EntryLink(s.Layout, entry, link))
        return; // an entry without a link is skipped, its price too
    link = AbsoluteNoticeUrl(link, s.PortalOrigin);
    if (s.NoticeUrls.AddIfNew(link, EntryFacts(s.Layout, entry)))
        s.Prices.Add(link, EntryPrice(s.Layout, entry));
    else
        s.Events.RepeatedNotice(link);
}

// Reads one loaded result page. Returns the part of the page after the last entry's marker,
// where the paging block stands.
QString ParseResultPage(HarvestState &s, const QString &page) {
    qsizetype rest = 0; // the page before this position has been consumed
    const TSearchMarkers &m = s.Markers;
    const qsizetype total = page.indexOf(m.TotalStart);
    if (total < 0) {
        if (page.contains(m.NoResults)) {
            s.Events.NoResults();
            return page;
        }
        s.Events.NoTotal();
        // A page of entries whose count the markers miss still gives its entries; a page with
        // nothing the layout knows is not an empty result but one the run could not read.
        if (!page.contains(m.EntryStart)) {
            s.Unrecognised = true;
            return page;
        }
    } else {
        const qsizetype countFrom = total + m.TotalStart.size();
        const qsizetype totalEnd = page.indexOf(m.TotalEnd, countFrom);
        if (totalEnd < 0)
            return page;
        if (s.CurrentUrl.contains(m.FirstPageTest)) {
            const QString count = Trim(HtmlToText(page.mid(countFrom, totalEnd - countFrom)));
            s.Events.TotalFound(count);
            s.Total = TotalCount(count);
            if (s.Total > m.ListCeiling) {
                // Beyond the ceiling the portal repeats its last page: what it finds past it is
                // reached only by searching fewer days at a time.
                s.Halves = SplitWindow(s.Window);
                if (s.Halves)
                    return page;
                const qint64 missing = s.Total - m.ListCeiling;
                s.OutOfReach += missing;
                s.Events.OutOfReach(s.Window, s.Total, m.ListCeiling, missing);
            }
        }
    }
    // The next search starts 11 characters into this entry's marker (or right after a shorter
    // marker).
    const qsizetype skip = qMin<qsizetype>(11, m.EntryStart.size());
    for (qsizetype start = page.indexOf(m.EntryStart); start >= 0;
         start = page.indexOf(m.EntryStart, rest)) {
        const qsizetype next = page.indexOf(m.EntryStart, start + 1);
        const qsizetype end = next < 0 ? page.size() : next;
        rest = start + skip;
        ++s.Listed;
        TakeEntry(s, page.mid(start, end - start));
    }
    s.Events.FoundSoFar(s.NoticeUrls.Count());
    return page.mid(rest);
}

// The next page the paginator names; nothing when the page has no next-page marker.
std::optional<QString> NextPageNumber(const TSearchMarkers &m, const QString &rest) {
    if (!rest.contains(m.NextPage))
        return std::nullopt;
    const QString item = ExtractBetween(rest, m.ActivePage, m.NextPageItem, m.PageItemEnd);
    return ExtractBetween(item, m.PageNumberStart, QString(), m.PageNumberEnd);
}

// The window's pages stop at the cap while the portal names one more: what it found beyond them
// is out of reach as much as what it will not list. Without a total, the next page holds one at
// least.
void StopAtPageCap(HarvestState &s) {
    const qint64 missing = s.Total > s.Listed ? s.Total - s.Listed : 1;
    s.OutOfReach += missing;
    s.Events.PageCapReached(TPaging::MaxPages, missing);
}
} // namespace

QString SearchUrl(const QString &portalOrigin, const QString &searchText, const QString &pageNumber,
                  const PhraseFilters &filters) {
    return portalOrigin + QStringLiteral("/epz/order/extendedsearch/results.html?searchString=") +
           PercentEncodeUtf8(searchText) + QStringLiteral("&morphology=on&pageNumber=") +
           pageNumber +
           QStringLiteral("&sortDirection=false&recordsPerPage=_50&showLotsInfoHidden=false"
                          "&fz44=on&fz223=on&af=on") +
           (filters.IncludeFinished ? QStringLiteral("&pc=on&pa=on") : QString()) +
           QStringLiteral("&currencyId=-1&sortBy=UPDATE_DATE&publishDateFrom=") +
           SearchDateText(filters.PublishedFrom) + QStringLiteral("&publishDateTo=") +
           SearchDateText(filters.PublishedTo) + QStringLiteral("&updateDateFrom=") +
           SearchDateText(filters.UpdatedFrom) + QStringLiteral("&updateDateTo=");
}

QString AbsoluteNoticeUrl(const QString &link, const QString &portalOrigin) {
    return link.contains(QStringLiteral("https://")) ? link : portalOrigin + link;
}

namespace {
// One search over one window of publication dates: every result page, or, when the window
// finds more than the portal lists, its two halves one after the other.
HarvestOutcome HarvestWindow(HarvestState &s, IPageSource &pages, const PhraseFilters &window) {
    s.Window = window;
    s.CurrentUrl = SearchUrl(s.PortalOrigin, s.SearchText, QStringLiteral("1"), window);
    s.Total = -1;
    s.Listed = 0;
    s.Halves.reset();
    s.Unrecognised = false;
    QString page;
    // The portal's paginator says where to go next, but only forward, and not for ever.
    TPaging paging;
    HarvestOutcome outcome = HarvestOutcome::Completed;
    for (;;) {
        const FetchResult fetched = pages.FetchPage(s.CurrentUrl, PageCategory::ResultPage, page);
        if (fetched.Outcome == FetchResult::Stopped)
            return HarvestOutcome::Stopped;
        if (fetched.EndsRun())
            return HarvestOutcome::Ended;
        if (fetched.Failed()) {
            const int number = paging.Page();
            if (paging.RetryAfterFailure()) {
                s.Events.PageRepeated(number);
                continue;
            }
            s.Events.PageGivenUp(number);
            return HarvestOutcome::GivenUp;
        }
        std::optional<QString> next;
        try {
            next = NextPageNumber(s.Markers, ParseResultPage(s, page));
        } catch (const std::exception &e) {
            s.Events.PageError(QString::fromUtf8(e.what()));
        }
        if (s.Unrecognised) {
            s.Events.PageUnreadable(s.CurrentUrl);
            return HarvestOutcome::GivenUp;
        }
        if (s.Halves) {
            const auto halves = *s.Halves; // the halves' own searches change the state
            s.Events.WindowSplit(s.Total, s.Markers.ListCeiling, halves.first, halves.second);
            for (const PhraseFilters &half : {halves.first, halves.second}) {
                s.Events.Searching(half);
                const HarvestOutcome part = HarvestWindow(s, pages, half);
                if (part == HarvestOutcome::Stopped || part == HarvestOutcome::Ended)
                    return part;
                if (part == HarvestOutcome::GivenUp)
                    outcome = part;
            }
            return outcome;
        }
        if (!next || !paging.Advance(*next)) {
            if (next && paging.AtCap())
                StopAtPageCap(s);
            break;
        }
        s.Events.NextPage(*next);
        s.CurrentUrl =
            SearchUrl(s.PortalOrigin, s.SearchText, QString::number(paging.Page()), window);
    }
    return outcome;
}
} // namespace

HarvestOutcome HarvestPhrase(const QString &searchText, const QString &portalOrigin,
                             const PhraseFilters &filters, IHarvestEvents &events,
                             IPageSource &pages, TNoticeUrls &noticeUrls, TPriceList &prices,
                             const TLayout &layout, qint64 *outOfReach) {
    HarvestState s{searchText,    portalOrigin, events,    noticeUrls, prices,
                   layout.Search, layout,       QString(), filters};
    events.Searching(filters);
    HarvestOutcome outcome = HarvestWindow(s, pages, filters);
    if (outcome == HarvestOutcome::Stopped || outcome == HarvestOutcome::Ended)
        return outcome;
    if (outOfReach)
        *outOfReach = s.OutOfReach;
    events.Finished(noticeUrls.Count());
    return outcome;
}

} // namespace foltrin
