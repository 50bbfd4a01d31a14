#pragma once
// The pages of a run: each request paced by the interval and held while the run is paused,
// asked for again as TAttempts allows, and every attempt at a notice page and every failure
// logged, with the phrase the page serves.

#include "scraper/net/fetcher.h"
#include "scraper/run/runhost.h"

#include <atomic>
#include <functional>

namespace foltrin {

class TRunPages : public IPageSource {
  public:
    TRunPages(TPageFetcher &fetcher, IRunHost &host, IRunLines &lines,
              std::function<quint32()> tick);

    // The phrase the next pages serve, for the error lines.
    void SetPhrase(const QString &searchText) { m_searchText = searchText; }

    // The page decoded; lines go to the run's log.
    FetchResult FetchPage(const QString &url, PageCategory category, QString &page) override;
    // The page as it came (TPageFetcher::DecodePageBody reads it), for a thread that leaves the
    // decoding to the run; lines go to `lines`, and cancelled, when set, ends the attempts like
    // a stop.
    FetchResult FetchBody(const QString &url, PageCategory category, QByteArray &body,
                          IRunLines &lines, const std::atomic<bool> *cancelled);

  private:
    TPageFetcher &m_fetcher;
    IRunHost &m_host;
    IRunLines &m_lines;
    std::function<quint32()> m_tick;
    QString m_searchText;
    QByteArray m_body;             // for FetchPage
    quint32 m_lastRequestTick = 0; // end of the last successful request; 0 at the start of a run
};

} // namespace foltrin
