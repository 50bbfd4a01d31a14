#pragma once
// The next notice pages are asked for while the run reads and writes the one before, on a thread
// of their own: the page's transfer and the portal's answer time overlap the run's own work.
// Still one request at a time, in the order asked, paced and held like any other. The lines of a
// request ("Загружаем", its errors) wait while the run is busy with the pages before it, and go
// straight to the log once the run waits for this one, so the log reads as if each page was
// fetched in its turn.

#include "scraper/run/pagesource.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace foltrin {

class TNoticePrefetch {
  public:
    // Pages asked for and not yet taken, the one in flight included. With two, the transfers
    // stood still a tenth of a 2,000-notice run whenever the run spent longer on a page (a sync,
    // a commit); four pages hold under a megabyte.
    static constexpr int Depth = 4;

    // Starts the thread, at the priority of the thread that makes it: the run makes it before
    // it lowers its own, and keeps it for every phrase.
    explicit TNoticePrefetch(TRunPages &pages);
    // Ends a request in flight at once and waits for the thread.
    ~TNoticePrefetch();
    TNoticePrefetch(const TNoticePrefetch &) = delete;
    TNoticePrefetch &operator=(const TNoticePrefetch &) = delete;

    // Asks for url after the pages asked for before, unless it is asked for already or Depth
    // pages are.
    void Request(const QString &url);
    // How many more pages may be asked for now (only Take and DropPending make room).
    int Room();
    // Waits for the page of url and takes it as it came (the run decodes it on its own thread,
    // beside the next request); its lines are said into lines now, in order. Pages asked for
    // before it that the run no longer wants are dropped with their lines; url is asked for
    // now when it was not.
    FetchResult Take(const QString &url, QByteArray &body, IRunLines &lines);
    // Drops the pages asked for and not taken, with their lines; a request under way ends at
    // once. The thread stays for the pages asked for next.
    void DropPending();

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
    struct Slot {
        QString Url;
        bool Done = false;
        FetchResult Result;
        QByteArray Body;
        TKeptLines Lines;
    };
    // The first slot, once fetched; lines, when given, hear its request as it goes.
    std::unique_ptr<Slot> TakeFirst(IRunLines *lines);
    void Work();

    TRunPages &m_pages;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<bool> m_cancelled{false};
    bool m_quit = false;
    std::deque<std::unique_ptr<Slot>> m_slots; // in the order asked; fetched in that order
    Slot *m_inFlight = nullptr;                // the slot the thread fetches now
    // The buffer of the page the run read before, for the next request: a page grown into a
    // fresh buffer is copied over three or four times on the way.
    QByteArray m_spare;
    std::thread m_thread; // last: started once everything above is ready
};

} // namespace foltrin
