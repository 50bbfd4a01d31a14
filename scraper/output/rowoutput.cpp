#include "scraper/output/rowoutput.h"

#include <system_error>
#include <utility>

namespace foltrin {

namespace {
// What a step of an output threw, as the value the run takes.
template <typename Step> OutputResult Ran(OutputResult::Kind onFailure, Step step) {
    try {
        step();
    } catch (const RunError &e) {
        return {onFailure, e.Message(), {}};
    }
    return {};
}
} // namespace

OutputResult TResultFileOutput::Open(const QString &folder, const QString &name) {
    return Ran(OutputResult::EndsRun, [&] { m_file.OpenResultFile(folder, name); });
}

OutputResult TResultFileOutput::Write(const WrittenNotice &notice) {
    return Ran(OutputResult::EndsRun, [&] { m_file.WriteNoticeRow(notice.Row); });
}

OutputResult TResultFileOutput::SyncIfDue() {
    return Ran(OutputResult::EndsRun, [&] { m_file.SyncIfDue(); });
}

OutputResult TResultFileOutput::Close() {
    // A file that could not be made durable is no success.
    return Ran(OutputResult::EndsRun, [&] { m_file.CloseResultFile(); });
}

TWorkbookOutput::~TWorkbookOutput() {
    StopWriter();
}

OutputResult TWorkbookOutput::Open(const QString &path) {
    const OutputResult result = Ran(OutputResult::EndsRun, [&] { m_book.Open(path); });
    if (result.What != OutputResult::Ok)
        return result;
    m_path = path;
    m_open = true;
    try {
        m_writer = std::thread([this] { WriteRows(); });
    } catch (const std::system_error &) {
        // No thread to be had: each row goes in as the run writes it.
    }
    return result;
}

bool TWorkbookOutput::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

OutputResult TWorkbookOutput::Add(const Row &row) {
    OutputResult result =
        Ran(OutputResult::Dropped, [&] { m_book.AddRow(row.Record, row.Phrase); });
    if (result.What != OutputResult::Ok)
        m_book.Discard();
    return result;
}

OutputResult TWorkbookOutput::Write(const WrittenNotice &notice) {
    std::unique_lock lock(m_mutex);
    if (m_writer.joinable()) {
        // Waits for room; once the thread has given the workbook up, says why, once.
        m_changed.wait(lock, [this] { return m_waiting.size() < MaxWaiting || !m_open; });
        if (m_open) {
            m_waiting.push_back({notice.Row, notice.Phrase});
            m_changed.notify_all();
        }
        return std::exchange(m_gaveUp, {});
    }
    if (!m_open)
        return {};
    const OutputResult result = Add({notice.Row, notice.Phrase});
    m_open = result.What == OutputResult::Ok;
    return result;
}

void TWorkbookOutput::WriteRows() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_waiting.empty() || m_closing; });
        if (m_waiting.empty())
            return;
        std::deque<Row> rows;
        rows.swap(m_waiting);
        m_changed.notify_all(); // room for the run
        lock.unlock();
        OutputResult result;
        for (const Row &row : rows) {
            result = Add(row);
            if (result.What != OutputResult::Ok)
                break;
        }
        lock.lock();
        if (result.What != OutputResult::Ok) {
            // Given up: the rows after it are not wanted, and the run hears of it next.
            m_gaveUp = result;
            m_open = false;
            m_waiting.clear();
            m_changed.notify_all();
            return;
        }
    }
}

void TWorkbookOutput::StopWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

OutputResult TWorkbookOutput::Close() {
    StopWriter();
    OutputResult gaveUp;
    {
        std::lock_guard lock(m_mutex);
        gaveUp = std::exchange(m_gaveUp, {});
        m_open = false;
    }
    if (gaveUp.What != OutputResult::Ok)
        return gaveUp;
    // A workbook that cannot be written fails the run, which still keeps its result file.
    return Ran(OutputResult::EndsRun, [&] { m_book.Close(); });
}

} // namespace foltrin
