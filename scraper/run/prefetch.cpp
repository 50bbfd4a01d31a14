#include "scraper/run/prefetch.h"

namespace foltrin {

TNoticePrefetch::TNoticePrefetch(TRunPages &pages) : m_pages(pages), m_thread([this] { Work(); }) {}

TNoticePrefetch::~TNoticePrefetch() {
    {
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
        if (!m_url.isEmpty())
            return;
        m_url = url;
        m_busy = true;
        m_done = false;
    }
    m_changed.notify_all();
}

QString TNoticePrefetch::Requested() const {
    std::lock_guard lock(m_mutex);
    return m_url;
}

namespace {
void SayTo(IRunLines &lines, bool error, const QString &text) {
    if (error)
        lines.ErrorLine(text);
    else
        lines.Line(text);
}
} // namespace

void TNoticePrefetch::TKeptLines::Say(bool error, const QString &text) {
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

FetchResult TNoticePrefetch::Take(QByteArray &body, IRunLines &lines) {
    // The run has nothing else to say while it waits: the request speaks for itself.
    m_lines.PassTo(lines);
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_done; });
    m_lines.Keep();
    if (m_result.Outcome == FetchResult::Loaded)
        std::swap(body, m_body); // both buffers keep their capacity
    m_url.clear();
    m_done = false;
    return m_result;
}

void TNoticePrefetch::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_busy; });
        if (m_quit)
            return;
        const QString url = m_url;
        lock.unlock();
        // Only this thread touches the page buffer and the kept lines while busy.
        const FetchResult result =
            m_pages.FetchBody(url, PageCategory::NoticePage, m_body, m_lines, &m_cancelled);
        lock.lock();
        m_result = result;
        m_busy = false;
        m_done = true;
        m_changed.notify_all();
    }
}

} // namespace foltrin
