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
    void ShowProgress(int maximum, int position, const QString &hint);

  private:
    void DrawProgress();
    void ClearProgress();

    bool m_progressOnStderr;
    bool m_progressShown = false;
    int m_maximum = 0, m_position = 0;
    QString m_hint;
};

} // namespace foltrin
