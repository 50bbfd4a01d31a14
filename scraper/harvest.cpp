#include "scraper/harvest.h"

#include "scraper/notices/cleaning.h"
#include "scraper/runoutcome.h"
#include "scraper/textutil.h"

#include <exception>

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

bool TNoticeUrls::AddIfNew(const QString &url) {
    const QString folded = url.toLower();
    if (m_folded.contains(folded))
        return false;
    m_folded.insert(folded);
    m_urls.append(url);
    return true;
}

void TNoticeUrls::Clear() {
    m_urls.clear();
    m_folded.clear();
}

namespace {
QString DateText(const QDate &date) {
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// Page markers of the portal's result list.
const QString TotalStart = QStringLiteral("search-results__total\">");
const QString TotalEnd = QStringLiteral(" запис");
const QString NoResults = QStringLiteral("Поиск не дал результатов");
const QString EntryStart = QStringLiteral("<div class=\"search-registry-entry-block");
const QString LinkAnchor = QStringLiteral("registry-entry__header-mid__number");
const QString Href = QStringLiteral("href=\"");
const QString NextPage = QStringLiteral("arrow-prime.svg\" alt=\"\">");

struct HarvestState {
    const QString &SearchText;
    const QString &PortalOrigin;
    const PhraseFilters &Filters;
    IRunHost &Host;
    TNoticeUrls &NoticeUrls;
    TPriceList &Prices;
    QString CurrentUrl;
};

QString CleanPrice(const QString &entry) {
    QString price = ExtractBetween(entry, QStringLiteral("price-block__value\">"), QString(),
                                   QStringLiteral("</"));
    price = HtmlToText(ReplaceAll(price, QStringLiteral("&#8381;"), QString()));
    // Trimmed after the deletions here; the card pages trim before them.
    return Trim(DeleteBlanksAndBreaks(price));
}

void TakeEntry(HarvestState &s, const QString &entry) {
    const QString price = CleanPrice(entry);
    const qsizetype anchor = entry.indexOf(LinkAnchor);
    const qsizetype href = anchor < 0 ? -1 : entry.indexOf(Href, anchor);
    if (href < 0)
        return; // an entry without a link is skipped, its price too
    const qsizetype from = href + Href.size();
    const qsizetype quote = entry.indexOf(u'"', from);
    QString link = quote < 0 ? QString() : entry.mid(from, quote - from);
    link = AbsoluteNoticeUrl(link, s.PortalOrigin);
    if (s.NoticeUrls.AddIfNew(link))
        s.Prices.Add(link, price);
    else
        s.Host.AddLog(QStringLiteral("Повтор заявки ") + link);
}

// Reads one loaded result page. Returns the part of the page after the last entry's marker,
// where the paging block stands.
QString ParseResultPage(HarvestState &s, const QString &page) {
    qsizetype rest = 0; // the page before this position has been consumed
    const qsizetype total = page.indexOf(TotalStart);
    if (total < 0) {
        s.Host.AddLog(s.SearchText + (page.contains(NoResults)
                                          ? QStringLiteral(": Поиск не дал результатов")
                                          : QStringLiteral(": не найден нужный ответ сайта!")));
        return page;
    }
    const qsizetype countFrom = total + TotalStart.size();
    const qsizetype totalEnd = page.indexOf(TotalEnd, countFrom);
    if (totalEnd < 0)
        return page;
    if (s.CurrentUrl.contains(QStringLiteral("pageNumber=1&"))) {
        const QString count = Trim(HtmlToText(page.mid(countFrom, totalEnd - countFrom)));
        s.Host.AddLog(s.SearchText + QStringLiteral(": нашлось ") + count +
                      QStringLiteral(" записей"));
    }
    for (qsizetype start = page.indexOf(EntryStart); start >= 0;
         start = page.indexOf(EntryStart, rest)) {
        const qsizetype next = page.indexOf(EntryStart, start + 1);
        const qsizetype end = next < 0 ? page.size() : next;
        // The next search starts 11 characters into this entry's marker.
        rest = start + 11;
        TakeEntry(s, page.mid(start, end - start));
    }
    s.Host.AddLog(QStringLiteral("На данный момент найдено заявок: ") +
                  QString::number(s.NoticeUrls.Count()));
    return page.mid(rest);
}

void FollowNextPage(HarvestState &s, const QString &rest) {
    if (!rest.contains(NextPage))
        return;
    const QString item =
        ExtractBetween(rest, QStringLiteral("page__link_active"),
                       QStringLiteral("<li class=\"page\">"), QStringLiteral("</li>"));
    const QString number =
        ExtractBetween(item, QStringLiteral("goToPage("), QString(), QStringLiteral(")"));
    s.Host.AddLog(s.SearchText + QStringLiteral(": загружаем страницу ") + number);
    s.CurrentUrl = SearchUrl(s.PortalOrigin, s.SearchText, number, s.Filters);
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
           DateText(filters.PublishedFrom) + QStringLiteral("&publishDateTo=") +
           DateText(filters.PublishedTo) + QStringLiteral("&updateDateFrom=") +
           DateText(filters.UpdatedFrom) + QStringLiteral("&updateDateTo=");
}

QString AbsoluteNoticeUrl(const QString &link, const QString &portalOrigin) {
    return link.contains(QStringLiteral("https://")) ? link : portalOrigin + link;
}

HarvestOutcome HarvestPhrase(const QString &searchText, const QString &portalOrigin,
                             const PhraseFilters &filters, IRunHost &host, IPageSource &pages,
                             TNoticeUrls &noticeUrls, TPriceList &prices) {
    HarvestState s{searchText,
                   portalOrigin,
                   filters,
                   host,
                   noticeUrls,
                   prices,
                   SearchUrl(portalOrigin, searchText, QStringLiteral("1"), filters)};
    host.AddLog(
        QStringLiteral("Ищем ") + searchText + QStringLiteral(", дата публикации от ") +
        DateText(filters.PublishedFrom) + QStringLiteral(" до ") + DateText(filters.PublishedTo) +
        QStringLiteral(", дата обновления от ") + DateText(filters.UpdatedFrom) +
        (filters.IncludeFinished ? QStringLiteral(", завершенные и отмененные закупки включены")
                                 : QStringLiteral(", завершенные и отмененные закупки отключены")));
    QString page;
    // The paging block of the result page loaded last (the part after its last entry): it
    // decides whether there is a next page. A failed page leaves it as it was, so a later page
    // that fails is tried again and a first page that fails ends the phrase.
    QString pagingBlock;
    do {
        switch (pages.FetchPage(s.CurrentUrl, PageCategory::ResultPage, searchText, page)) {
        case FetchOutcome::Stopped:
            return HarvestOutcome::Stopped;
        case FetchOutcome::Failed:
            break;
        case FetchOutcome::Loaded:
            pagingBlock = page;
            try {
                pagingBlock = ParseResultPage(s, page);
                FollowNextPage(s, pagingBlock);
            } catch (const std::exception &e) {
                host.ReportResult(RequestErrorText(searchText, QString::fromUtf8(e.what())));
            }
            break;
        }
    } while (pagingBlock.contains(NextPage));
    host.AddLog(QStringLiteral("Поиск по фразе завершен, найдено ") +
                QString::number(noticeUrls.Count()) + QStringLiteral(" уникальных заявок."));
    return HarvestOutcome::Completed;
}

} // namespace foltrin
