/*
 * Keeps log lines on stdout and a progress bar on stderr from overwriting each other when both
 * reach one terminal. The bar stays on the cursor's row without a newline, so Print erases it,
 * writes its line and draws it again from the last step ShowProgress stored. All drawing and
 * erasing depends on m_progressShown, which stays false when the bar is not wanted. In that case
 * Harvest connects Print directly, so it runs on the scraper's thread, and any state added to it
 * must allow for that.
 */
#include "cli/consolewindow.h"

#include <cstdio>

namespace foltrin {

void TConsoleWindow::Print(const QString &line) {
    ClearProgress();
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    // stdout and stderr are buffered apart, so the line must be out before the bar is redrawn, or
    // the two could reach the terminal in the wrong order.
    std::fflush(stdout);
    DrawProgress();
}

void TConsoleWindow::ShowProgress(int permille, const QString &text) {
    // At rest (the run's end) the bar keeps the last step it showed.
    if (text.isEmpty())
        return;
    m_permille = permille;
    m_text = text;
    // The first step with a text turns the bar on; until then Print has nothing to erase or
    // redraw.
    m_progressShown = m_progressOnStderr;
    DrawProgress();
}

// Clearing the flag makes a second call do nothing and stops a later Print from erasing the
// finished bar.
void TConsoleWindow::EndProgress() {
    if (!m_progressShown)
        return;
    std::fputs("\n", stderr);
    std::fflush(stderr);
    m_progressShown = false;
}

void TConsoleWindow::DrawProgress() {
    if (!m_progressShown)
        return;
    constexpr int Width = 30;
    // Integer division rounds down: 455 gives 13 of 30 cells, 999 gives 29, and only 1000 fills
    // the bar. The bounds keep both cell counts from going negative when the value lies outside
    // 0..1000.
    const int filled = qBound(0, m_permille * Width / 1000, Width);
    const QString bar = QString(filled, u'#') + QString(Width - filled, u'.');
    // The carriage return and the erase-to-end-of-line code come first, so a shorter text leaves
    // no tail of a longer one behind.
    std::fprintf(stderr, "\r\033[K[%s] %s", bar.toUtf8().constData(), m_text.toUtf8().constData());
    std::fflush(stderr);
}

// Leaves m_progressShown set, which is how the DrawProgress at the end of Print knows to bring the
// bar back.
void TConsoleWindow::ClearProgress() {
    if (m_progressShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

} // namespace foltrin
