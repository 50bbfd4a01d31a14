#include "cli/consolewindow.h"

#include <cstdio>

namespace foltrin {

void TConsoleWindow::Print(const QString &line) {
    ClearProgress();
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
    DrawProgress();
}

void TConsoleWindow::ShowProgress(int maximum, int position, const QString &hint) {
    m_maximum = maximum;
    m_position = position;
    m_hint = hint;
    m_progressShown = m_progressOnStderr;
    DrawProgress();
}

void TConsoleWindow::DrawProgress() {
    if (!m_progressShown)
        return;
    constexpr int Width = 30;
    const int filled = m_maximum > 0 ? int(qint64(m_position) * Width / m_maximum) : 0;
    const QString bar = QString(filled, u'#') + QString(Width - filled, u'.');
    std::fprintf(stderr, "\r\033[K[%s] %s", bar.toUtf8().constData(), m_hint.toUtf8().constData());
    std::fflush(stderr);
}

void TConsoleWindow::ClearProgress() {
    if (m_progressShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

} // namespace foltrin
