/*
 * Finds the layout row a notice page is read with and applies that row's markers to the title and
 * the record. KindOf asks KindOfUrl first, which falls back on UnlistedCardKind, and then lets the
 * page's content switch to another kind; the pointer goes on to FilterTitle and Read. It points
 * into the layout or into the reader's own map, so it is good only while both live.
 */
#include "scraper/notices/noticereader.h"

#include "scraper/common/textutil.h"
#include "scraper/notices/cleaning.h"

namespace foltrin {

QString PortalHost(const QString &portalOrigin) {
    // Taken as it is written, not through QUrl: QUrl would lower-case the host, and a URL whose
    // host differs in letter case must not match.
    const TextSpan authority = UrlAuthority(portalOrigin);
    return portalOrigin.mid(authority.From, authority.To - authority.From);
}

TNoticeReader::TNoticeReader(const TLayout &layout, const QString &portalOrigin)
    : m_layout(layout), m_host(PortalHost(portalOrigin)) {}

const TNoticeKind *TNoticeReader::KindOfUrl(const QString &url) const {
    // Without a host the search text would be the bare path, and a URL of some other host could
    // match.
    if (m_host.isEmpty())
        return nullptr;
    for (const TNoticeKind &kind : m_layout.Kinds) {
        if (url.contains(m_host + kind.Path))
            return &kind;
        for (const QString &path : kind.AlsoPaths)
            if (url.contains(m_host + path))
                return &kind;
    }
    return UnlistedCardKind(url);
}

const TNoticeKind *TNoticeReader::UnlistedCardKind(const QString &url) const {
    const TNoticeKind *card = m_layout.KindNamed(m_layout.UnlistedCards);
    if (!card)
        return nullptr;
    const QString prefix = m_host + QStringLiteral("/epz/order/notice/");
    const qsizetype at = url.indexOf(prefix);
    if (at < 0)
        return nullptr;
    const qsizetype from = at + prefix.size();
    const qsizetype slash = url.indexOf(u'/', from);
    // slash <= from covers both a missing slash (-1) and an empty segment. The path
    // /epz/order/notice/ea99/view/common-info.html gives the name ea99; without /view/ right after
    // the name there is no card.
    if (slash <= from || !QStringView(url).mid(slash).startsWith(u"/view/"))
        return nullptr;
    const QString name = url.mid(from, slash - from);
    // A path segment of letters and digits only: anything else is no kind of notice.
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80))
            return nullptr;
    auto it = m_unlisted.find(name);
    if (it == m_unlisted.end()) {
        TNoticeKind kind = *card;
        kind.Name = name;
        kind.Path = QStringLiteral("/epz/order/notice/") + name + u'/';
        kind.AlsoPaths.clear();
        // A copied ReadAs would let KindOf swap the new kind for another one.
        kind.ReadAs.clear();
        kind.Unlisted = true;
        it = m_unlisted.emplace(name, std::move(kind)).first;
    }
    return &it->second;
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
    // Entities are decoded before the quotes are doubled, so a quote written as an entity is
    // doubled too.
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
