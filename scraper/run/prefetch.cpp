/*
 * Fetches notice pages on a worker thread ahead of the run that reads them. Request queues a slot
 * and wakes the worker, Work fills the first unfinished slot with the lock released, and Take
 * waits for the front slot and hands over its body. Slots are removed from the run's side, not by
 * the worker. m_mutex guards the queue, and m_changed wakes both sides.
 */
#include "scraper/run/prefetch.h"

namespace foltrin {

namespace {
void SayTo(IRunLines &lines, bool error, const QString &text) {
    if (error)
        lines.ErrorLine(text);
    else
        lines.Line(text);
}

// The lines of a page the run no longer wants.
class TDroppedLines : public IRunLines {
  public:
    void Line(const QString &) override {}
    void ErrorLine(const QString &) override {}
};
} // namespace

void TNoticePrefetch::TKeptLines::Say(bool error, const QString &text) {
    // The worker speaks while the run may be switching the target; the lock keeps a new line from
    // overtaking the kept ones.
    std::lock_guard lock(m_mutex);
    if (m_live)
        SayTo(*m_live, error, text);
    else
        m_kept.push_back({error, text});
}

void TNoticePrefetch::TKeptLines::PassTo(IRunLines &lines) {
    std::lock_guard lock(m_mutex);
    for (const auto &[error, text] : m_kept)
        SayTo(lines, error, text);
    m_kept.clear();
    m_live = &lines;
}

void TNoticePrefetch::TKeptLines::Keep() {
    std::lock_guard lock(m_mutex);
    m_live = nullptr;
}

TNoticePrefetch::TNoticePrefetch(TRunPages &pages) : m_pages(pages), m_thread([this] { Work(); }) {}

TNoticePrefetch::~TNoticePrefetch() {
    {
        // Set under the lock, or the worker could miss the flag between its check and its sleep,
        // and join() would hang.
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_cancelled = true;
    m_changed.notify_all();
    m_thread.join();
}

void TNoticePrefetch::Request(const QString &url) {
    {
        std::lock_guard lock(m_mutex);
        if (m_slots.size() >= Depth)
            return;
        for (const auto &slot : m_slots) {
            if (slot->Url == url)
                return;
        }
        auto slot = std::make_unique<Slot>();
        slot->Url = url;
        m_slots.push_back(std::move(slot));
    }
    m_changed.notify_all();
}

int TNoticePrefetch::Room() {
    std::lock_guard lock(m_mutex);
    return Depth - int(m_slots.size());
}

std::unique_ptr<TNoticePrefetch::Slot> TNoticePrefetch::TakeFirst(IRunLines *lines) {
    std::unique_lock lock(m_mutex);
    // The queue must not be empty here.
    Slot &first = *m_slots.front();
    // The run has nothing else to say while it waits: the request speaks for itself.
    if (lines)
        first.Lines.PassTo(*lines);
    // Waiting releases m_mutex so that the worker can store its result.
    m_changed.wait(lock, [&first] { return first.Done; });
    // Detaches the sink before the caller's object can go away.
    first.Lines.Keep();
    std::unique_ptr<Slot> taken = std::move(m_slots.front());
    m_slots.pop_front();
    return taken;
}

// With A, B and C queued, taking C waits for A and B in turn, discards them, then returns C. A url
// not queued drains the queue and is then requested. On any outcome but Loaded, body stays as it
// was.
FetchResult TNoticePrefetch::Take(const QString &url, QByteArray &body, IRunLines &lines) {
    for (;;) {
        QString first;
        {
            std::lock_guard lock(m_mutex);
            if (!m_slots.empty())
                first = m_slots.front()->Url;
        }
        if (first.isEmpty()) {
            Request(url);
            continue;
        }
        if (first == url)
            break;
        // Asked for ahead, but the store learnt of it in between.
        TDroppedLines dropped;
        TakeFirst(&dropped);
    }
    const std::unique_ptr<Slot> slot = TakeFirst(&lines);
    if (slot->Result.Outcome == FetchResult::Loaded) {
        // The caller's old buffer ends up in m_spare, where Work picks it up for a later request.
        std::swap(body, slot->Body);
        std::lock_guard lock(m_mutex);
        m_spare = std::move(slot->Body);
    }
    return slot->Result;
}

void TNoticePrefetch::DropPending() {
    std::unique_lock lock(m_mutex);
    // The worker still holds a pointer to the slot in flight, so that one stays until the fetch
    // has ended.
    std::erase_if(m_slots, [this](const auto &slot) { return slot.get() != m_inFlight; });
    if (!m_inFlight)
        return;
    m_cancelled = true;
    m_changed.wait(lock, [this] { return !m_inFlight; });
    m_slots.clear();
    // Lowered before the lock is released; left raised, it would cancel the next request too.
    m_cancelled = false;
}

void TNoticePrefetch::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        Slot *next = nullptr;
        // The predicate also picks the slot: the first one not done, which keeps the order asked.
        m_changed.wait(lock, [this, &next] {
            for (const auto &slot : m_slots) {
                if (!slot->Done) {
                    next = slot.get();
                    return true;
                }
            }
            return m_quit;
        });
        if (m_quit)
            return;
        const QString url = next->Url;
        next->Body = std::exchange(m_spare, {});
        m_inFlight = next;
        lock.unlock();
        // Only this thread touches the slot's body and result until it is done; the run takes
        // the slot out only then, so it stays where it is meanwhile.
        const FetchResult result =
            m_pages.FetchBody(url, PageCategory::NoticePage, next->Body, next->Lines, &m_cancelled);
        lock.lock();
        m_inFlight = nullptr;
        next->Result = result;
        next->Done = true;
        m_changed.notify_all();
    }
}

} // namespace foltrin
