#include "scraper/run/pagesource.h"

#include "scraper/common/platform.h"
#include "scraper/run/runoutcome.h"

namespace foltrin {

TRunPages::TRunPages(TPageFetcher &fetcher, IRunHost &host, IRunLines &lines,
                     std::function<quint32()> tick)
    : m_fetcher(fetcher), m_host(host), m_lines(lines),
      m_tick(tick ? std::move(tick) : std::function<quint32()>(TickCount)) {}

FetchResult TRunPages::FetchPage(const QString &url, PageCategory category, QString &page) {
    const FetchResult got = FetchBody(url, category, m_body, m_lines, nullptr);
    if (got.Outcome == FetchResult::Loaded)
        page = TPageFetcher::DecodePageBody(m_body);
    return got;
}

FetchResult TRunPages::FetchBody(const QString &url, PageCategory category, QByteArray &body,
                                 IRunLines &lines, const std::atomic<bool> *cancelled) {
    const auto stopRequested = [this, cancelled] {
        return m_host.StopRequested() || (cancelled && cancelled->load());
    };
    for (TAttempts attempts(category);;) {
        m_host.WaitForInterval(m_lastRequestTick, cancelled);
        if (stopRequested())
            return {FetchResult::Stopped, 0, QString()};
        if (category == PageCategory::NoticePage)
            lines.Line(QStringLiteral("Загружаем ") + url);
        const FetchResult got = m_fetcher.Get(url, stopRequested, body);
        if (got.Outcome == FetchResult::Loaded)
            m_lastRequestTick = m_tick();
        if (!got.Failed())
            return got;
        // The portal answers 434 while it is under maintenance.
        lines.ErrorLine(category == PageCategory::ResultPage && got.Status == 434
                            ? MaintenanceErrorText()
                            : RequestErrorText(m_searchText, got.Message));
        if (!attempts.RetryAfter(got))
            return got;
    }
}

} // namespace foltrin
