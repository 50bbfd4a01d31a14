#include "scraper/run/pagesource.h"

#include "scraper/common/platform.h"
#include "scraper/run/runoutcome.h"

namespace foltrin {

TRunPages::TRunPages(TPageFetcher &fetcher, IRunHost &host, IRunLines &lines,
                     std::function<quint32()> tick, int retryMaxSeconds)
    : m_fetcher(fetcher), m_host(host), m_lines(lines),
      m_tick(tick ? std::move(tick) : std::function<quint32()>(TickCount)),
      m_retryMaxSeconds(retryMaxSeconds) {}

namespace {
// No answer came at all (no connection, no TLS session, a time-out), so no status either.
bool AtConnectionLevel(const FetchResult &failure) {
    return failure.Outcome == FetchResult::Transport && failure.Status == 0;
}
} // namespace

bool TRunPages::NothingAnswered(PageCategory category, const FetchResult &failure) const {
    return category == PageCategory::ResultPage && AtConnectionLevel(failure) &&
           m_fetcher.Answered() == 0;
}

FetchResult TRunPages::PortalUnreachable(const FetchResult &failure) {
    // Every phrase would try its first page as long, and fail alike.
    return {FetchResult::Unreachable, 0, QStringLiteral("Портал недоступен: ") + failure.Message};
}

FetchResult TRunPages::FetchPage(const QString &url, PageCategory category, QString &page) {
    const FetchResult got = FetchBody(url, category, m_body, m_lines, nullptr);
    if (got.Outcome == FetchResult::Loaded)
        page = TPageFetcher::DecodePageBody(m_body);
    if (got.EndsRun())
        m_ending = got;
    return got;
}

FetchResult TRunPages::FetchBody(const QString &url, PageCategory category, QByteArray &body,
                                 IRunLines &lines, const std::atomic<bool> *cancelled) {
    const auto stopRequested = [this, cancelled] {
        return m_host.StopRequested() || (cancelled && cancelled->load());
    };
    // A retry waits from the end of the failed attempt, so that a short outage is waited out
    // instead of spending every attempt within a second.
    quint32 since = m_lastRequestTick;
    quint32 waitMs = 0;
    for (TAttempts attempts(category, m_retryMaxSeconds);;) {
        m_host.WaitForInterval(since, waitMs, cancelled);
        if (stopRequested())
            return {FetchResult::Stopped, 0, QString()};
        if (category == PageCategory::NoticePage)
            lines.Line(QStringLiteral("Загружаем ") + url);
        const FetchResult got = m_fetcher.Get(url, stopRequested, body);
        if (got.Outcome == FetchResult::Loaded)
            m_lastRequestTick = m_tick();
        if (!got.Failed() || got.EndsRun())
            return got;
        // The portal answers 434 while it is under maintenance.
        lines.ErrorLine(category == PageCategory::ResultPage && got.Status == 434
                            ? MaintenanceErrorText()
                            : RequestErrorText(m_searchText, got.Message));
        if (!attempts.RetryAfter(got))
            return NothingAnswered(category, got) ? PortalUnreachable(got) : got;
        since = m_tick();
        waitMs = attempts.WaitMs();
    }
}

} // namespace foltrin
