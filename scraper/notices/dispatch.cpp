#include "scraper/notices/dispatch.h"

#include "scraper/notices/cleaning.h"
#include "scraper/textutil.h"

namespace foltrin {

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

TNoticeReader::TNoticeReader(const TLayout &layout, const QString &portalOrigin)
    : m_layout(layout), m_host(PortalHost(portalOrigin)) {}

const TNoticeKind *TNoticeReader::KindOfUrl(const QString &url) const {
    if (m_host.isEmpty())
        return nullptr;
    for (const TNoticeKind &kind : m_layout.Kinds) {
        if (url.contains(m_host + kind.Path))
            return &kind;
    }
    return nullptr;
}

const TNoticeKind *TNoticeReader::KindOf(const QString &url, const QString &page) const {
    const TNoticeKind *kind = KindOfUrl(url);
    if (kind && !kind->ReadAs.isEmpty() && page.contains(kind->ReadAsWhen))
        return m_layout.KindNamed(kind->ReadAs);
    return kind;
}

QString ExtractNoticeTitle(const TNoticeKind *kind, const QString &page) {
    if (!kind)
        return {};
    QString title = ExtractBetween(page, kind->Title.Start, kind->Title.Second, kind->Title.End);
    if (kind->TrimTitle)
        title = Trim(title);
    return CollapseBlanks(DoubleQuotes(StripLineBreaks(DecodeQuoteEntity(title))));
}

QString TNoticeReader::FilterTitle(const TNoticeKind *kind, const QString &page) const {
    return HtmlToText(ExtractNoticeTitle(kind, page));
}

NoticeRecord TNoticeReader::Read(const TNoticeKind &kind, const QString &url, const QString &page,
                                 const TPriceList &prices, MissingMarkers *missing) const {
    return ReadNoticeRow(kind, url, page, prices.PriceOf(url), m_layout.PriceRemove, missing);
}

} // namespace foltrin
