#pragma once
// Deciding the kind of a notice page from its URL, cutting its title for the minus-word filter
// and handing wanted notices to the reader of their page layout.

#include "scraper/noticerecord.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace foltrin {

enum class NoticeKind {
    zk44,
    ea44,
    ea20,
    ok20,
    zk20,
    purchase223,
    notice223,
    zk504,
    zp504,
    inm111
};

struct NoticeOutcome {
    enum Result { RowWritten, TitleRejected, NoHandler };
    Result Outcome = NoHandler;
    QString FilterTitle; // what the filter saw; logged when the title is rejected
};

// What a page reader needs beyond the page: where the portal is, the prices that the search
// results showed (for the 223 layouts) and where to put the row.
struct NoticeContext {
    QString PortalOrigin;
    std::function<QString(const QString &noticeUrl)> PriceOf;
    std::function<void(const NoticeRecord &)> WriteRow;
};

// Host and port of an origin such as "https://127.0.0.1:8443": the part notice URLs are matched on.
QString PortalHost(const QString &portalOrigin);

std::optional<NoticeKind> NoticeKindOfUrl(const QString &url, const QString &portalOrigin);

// "44" or "223": the law a kind of notice falls under, column 1 of its row.
QString NoticeLaw(NoticeKind kind);

// The title cut with the kind's markers and cleaned; empty when there is no kind.
QString ExtractNoticeTitle(std::optional<NoticeKind> kind, const QString &page);

NoticeOutcome ProcessNoticePage(const QString &url, const QString &page,
                                const QStringList &plusWords, const QStringList &minusWords,
                                const NoticeContext &context);

} // namespace foltrin
