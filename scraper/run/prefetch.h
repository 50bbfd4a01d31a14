#pragma once
// The next notice page is asked for while the run reads and writes the one before, on a thread of
// its own: the page's decoding and the portal's answer time overlap the run's own work. Still one
// request at a time, paced and held like any other. The lines of the request ("Загружаем", its
// errors) wait while the run is busy with the page before, and go straight to the log once the
// run waits for this one, so the log reads as if the page was fetched in its turn.

#include "scraper/run/pagesource.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace foltrin {

class TNoticePrefetch {
  public:
    explicit TNoticePrefetch(TRunPages &pages);
    // Ends a request in flight at once and waits for the thread.
    ~TNoticePrefetch();
    TNoticePrefetch(const TNoticePrefetch &) = delete;
    TNoticePrefetch &operator=(const TNoticePrefetch &) = delete;

    // Starts fetching url unless a page is already asked for.
    void Request(const QString &url);
    // The url asked for and not taken yet; empty when none.
    QString Requested() const;
    // Waits for the page asked for and takes it as it came (the run decodes it on its own
    // thread, beside this one's next request): its lines are said into lines now, in order.
    FetchResult Take(QByteArray &body, IRunLines &lines);

  private:
    // The lines of one request: kept until the run waits for its page, then passed on.
    class TKeptLines : public IRunLines {
      public:
        void Line(const QString &text) override { Say(false, text); }
        void ErrorLine(const QString &text) override { Say(true, text); }
        // Says the kept lines into lines, and every later one as it comes, until Keep().
        void PassTo(IRunLines &lines);
        void Keep();

      private:
        void Say(bool error, const QString &text);
        std::mutex m_mutex;
        std::vector<std::pair<bool, QString>> m_kept;
        IRunLines *m_live = nullptr;
    };
    void Work();

    TRunPages &m_pages;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<bool> m_cancelled{false};
    bool m_quit = false;
    QString m_url;       // asked for, not taken
    bool m_busy = false; // m_url is being fetched
    bool m_done = false; // m_url's result is ready
    FetchResult m_result;
    QByteArray m_body;
    TKeptLines m_lines;
    std::thread m_thread; // last: started once everything above is ready
};

} // namespace foltrin
