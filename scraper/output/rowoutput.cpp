#include "scraper/output/rowoutput.h"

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

OutputResult TWorkbookOutput::Open(const QString &path) {
    return Ran(OutputResult::EndsRun, [&] { m_book.Open(path); });
}

OutputResult TWorkbookOutput::Write(const WrittenNotice &notice) {
    if (!m_book.IsOpen())
        return {};
    OutputResult result =
        Ran(OutputResult::Dropped, [&] { m_book.AddRow(notice.Row, notice.Phrase); });
    if (result.What != OutputResult::Ok)
        m_book.Discard();
    return result;
}

OutputResult TWorkbookOutput::Close() {
    // A workbook that cannot be written fails the run, which still keeps its result file.
    return Ran(OutputResult::EndsRun, [&] { m_book.Close(); });
}

} // namespace foltrin
