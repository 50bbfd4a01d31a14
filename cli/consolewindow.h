#pragma once
// What foltrin-cli shows of a run: log lines on stdout as they come, a progress bar on stderr
// when it is a terminal.

#include <QObject>
#include <QString>

namespace foltrin {

class TConsoleWindow : public QObject {
    Q_OBJECT
  public:
    explicit TConsoleWindow(bool progressOnStderr) : m_progressOnStderr(progressOnStderr) {}

    // One line on stdout (a run's line, or one the front end writes itself).
    void Print(const QString &line);
    // The whole run's progress (0..1000) and its text.
    void ShowProgress(int permille, const QString &text);
    // The run has ended: the bar, when one was drawn, keeps its line and the terminal's prompt
    // comes on the next.
    void EndProgress();

  private:
    void DrawProgress();
    void ClearProgress();

    bool m_progressOnStderr;
    bool m_progressShown = false;
    int m_permille = 0;
    QString m_text;
};

} // namespace foltrin
