#include "scraper/notices/dispatch.h"

#include "scraper/notices/cleaning.h"
#include "scraper/notices/handlers.h"
#include "scraper/phrase.h"
#include "scraper/textutil.h"

#include <array>

namespace foltrin {

namespace {

using Handler = void (*)(NoticeKind, const QString &, const QString &, const NoticeContext &);

struct KindInfo {
    NoticeKind Kind;
    const char16_t *Path; // after the portal host
    const char16_t *TitleStart;
    const char16_t *TitleSecond; // empty: none
    const char16_t *TitleEnd;
    bool TrimTitle; // trim the cut title before cleaning
    const char16_t *Law;
    Handler Write;
};

// In the order URLs are tested against them.
const std::array<KindInfo, 10> Kinds{{
    {NoticeKind::zk44, u"/epz/order/notice/zk44/", u"id=\"notice_orderName\">", u"", u"</", false,
     u"44", WriteQuotationRequestRow},
    {NoticeKind::ea44, u"/epz/order/notice/ea44/", u"Объект закупки</", u">", u"</", false, u"44",
     WriteCardNoticeRow},
    {NoticeKind::ea20, u"/epz/order/notice/ea20/", u"Объект закупки</", u"content\">", u"</", false,
     u"44", WriteCardNoticeRow},
    {NoticeKind::ok20, u"/epz/order/notice/ok20/", u"Объект закупки</", u"content\">", u"</", false,
     u"44", WriteCardNoticeRow},
    {NoticeKind::zk20, u"/epz/order/notice/zk20/", u"Объект закупки</", u"content\">", u"</", false,
     u"44", WriteCardNoticeRow},
    {NoticeKind::purchase223, u"/223/purchase/public/purchase/", u"Наименование закупки", u"<td>",
     u"</td>", true, u"223", WritePurchase223Row},
    {NoticeKind::notice223, u"/epz/order/notice/notice223/", u"Объект закупки</", u"body-value\">",
     u"</", false, u"223", WriteNotice223Row},
    {NoticeKind::zk504, u"/epz/order/notice/zk504/", u"Объект закупки</", u">", u"</", false, u"44",
     WriteCardNoticeRow},
    {NoticeKind::zp504, u"/epz/order/notice/zp504/", u"Объект закупки</", u">", u"</", false, u"44",
     WriteCardNoticeRow},
    {NoticeKind::inm111, u"/epz/order/notice/inm111/", u"Объект закупки</", u">", u"</", false,
     u"44", WriteCardNoticeRow},
}};

const KindInfo &InfoOf(NoticeKind kind) {
    for (const KindInfo &info : Kinds) {
        if (info.Kind == kind)
            return info;
    }
    Q_UNREACHABLE();
}

QString Str(const char16_t *text) {
    return QString::fromUtf16(text);
}

} // namespace

QString PortalHost(const QString &portalOrigin) {
    // Taken as it is written, not through QUrl: QUrl would lower-case the host, and a URL whose
    // host differs in letter case must not match.
    qsizetype from = portalOrigin.indexOf(QStringLiteral("://"));
    from = from < 0 ? 0 : from + 3;
    qsizetype to = from;
    while (to < portalOrigin.size() && portalOrigin.at(to) != u'/' && portalOrigin.at(to) != u'?' &&
           portalOrigin.at(to) != u'#')
        ++to;
    return portalOrigin.mid(from, to - from);
}

std::optional<NoticeKind> NoticeKindOfUrl(const QString &url, const QString &portalOrigin) {
    const QString host = PortalHost(portalOrigin);
    if (host.isEmpty())
        return std::nullopt;
    for (const KindInfo &info : Kinds) {
        if (url.contains(host + Str(info.Path)))
            return info.Kind;
    }
    return std::nullopt;
}

QString NoticeLaw(NoticeKind kind) {
    return Str(InfoOf(kind).Law);
}

QString ExtractNoticeTitle(std::optional<NoticeKind> kind, const QString &page) {
    if (!kind)
        return {};
    const KindInfo &info = InfoOf(*kind);
    QString title =
        ExtractBetween(page, Str(info.TitleStart), Str(info.TitleSecond), Str(info.TitleEnd));
    if (info.TrimTitle)
        title = Trim(title);
    return CollapseBlanks(DoubleQuotes(StripLineBreaks(DecodeQuoteEntity(title))));
}

NoticeOutcome ProcessNoticePage(const QString &url, const QString &page,
                                const QStringList &plusWords, const QStringList &minusWords,
                                const NoticeContext &context) {
    // The filter is asked before the kind is looked at: a page of no kind reaches it with an
    // empty title.
    const std::optional<NoticeKind> kind = NoticeKindOfUrl(url, context.PortalOrigin);
    NoticeOutcome outcome;
    outcome.FilterTitle = HtmlToText(ExtractNoticeTitle(kind, page));
    if (!PassesPhraseFilter(outcome.FilterTitle, plusWords, minusWords)) {
        outcome.Outcome = NoticeOutcome::TitleRejected;
        return outcome;
    }
    if (!kind) {
        outcome.Outcome = NoticeOutcome::NoHandler;
        return outcome;
    }
    InfoOf(*kind).Write(*kind, url, page, context);
    outcome.Outcome = NoticeOutcome::RowWritten;
    return outcome;
}

} // namespace foltrin
