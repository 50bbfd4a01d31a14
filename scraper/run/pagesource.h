#pragma once
// The pages of a run: each request paced by the interval and held while the run is paused,
// asked for again as TAttempts allows and after its back-off, and every attempt at a notice page
// and every failure logged, with the phrase the page serves. A failure that can only repeat
// comes back as FetchResult::Fatal, unlogged and not asked again: the run ends on it, and so it
// does when the run's first result page finds no portal at all.

#include "scraper/net/fetcher.h"
#include "scraper/run/runhost.h"

#include <atomic>
#include <functional>

namespace foltrin {

class TRunPages : public IPageSource {
  public:
    // retryMaxSeconds caps the back-off between attempts at one page (see TAttempts).
    TRunPages(TPageFetcher &fetcher, IRunHost &host, IRunLines &lines,
              std::function<quint32()> tick, int retryMaxSeconds = 0);

    // The phrase the next pages serve, for the error lines.
    void SetPhrase(const QString &searchText) { m_searchText = searchText; }

    // The page decoded; lines go to the run's log.
    FetchResult FetchPage(const QString &url, PageCategory category, QString &page) override;
    // The last result of FetchPage that ends the run, for the run to say once the harvest
    // has returned.
    const FetchResult &Ending() const { return m_ending; }
    // The page as it came (TPageFetcher::DecodePageBody reads it), for a thread that leaves the
    // decoding to the run; lines go to `lines`, and cancelled, when set, ends the attempts like
    // a stop.
    FetchResult FetchBody(const QString &url, PageCategory category, QByteArray &body,
                          IRunLines &lines, const std::atomic<bool> *cancelled);

  private:
    // A result page failed all its attempts without an answer, and no request of the run has
    // had one.
    bool NothingAnswered(PageCategory category, const FetchResult &failure) const;
    static FetchResult PortalUnreachable(const FetchResult &failure);

    TPageFetcher &m_fetcher;
    IRunHost &m_host;
    IRunLines &m_lines;
    std::function<quint32()> m_tick;
    int m_retryMaxSeconds;
    QString m_searchText;
    QByteArray m_body; // for FetchPage
    FetchResult m_ending;
    quint32 m_lastRequestTick = 0; // end of the last successful request; 0 at the start of a run
};

} // namespace foltrin
