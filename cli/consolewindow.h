#pragma once
// The window services of the command-line front end: log lines to stdout as they come, a
// progress bar on stderr when it is a terminal, inputs from the arguments.

#include "scraper/windowservices.h"

#include <QStringList>

namespace foltrin {

struct TConsoleInputs {
    QStringList Phrases;
    bool IncludeFinished = false;
    QDate DatePublished = NullPickerDate();
    QDate DatePublished2 = NullPickerDate();
    QDate DateUpdated = NullPickerDate();
    int IntervalSeconds = 0;
};

class TConsoleWindow : public IWindowServices {
    Q_OBJECT
  public:
    TConsoleWindow(TConsoleInputs inputs, bool progressOnStderr);

    // A line the front end writes itself, without time stamp (the argument lines).
    void Print(const QString &line);

    void AppendLog(const QString &line) override;
    void ClearLog() override { m_log.clear(); }
    QString LogText() const override { return m_log.join(u'\n'); }
    void SetProgress(int maximum, int position, const QString &hint) override;
    void SetLocked(bool) override {}
    void OpenFile(const QString &) override {} // a terminal never opens the result file

    int PhraseLineCount() const override { return int(m_inputs.Phrases.size()); }
    QString PhraseLine(int index) const override { return m_inputs.Phrases.value(index); }
    bool IncludeFinished() const override { return m_inputs.IncludeFinished; }
    QDate DatePublished() const override { return m_inputs.DatePublished; }
    QDate DatePublished2() const override { return m_inputs.DatePublished2; }
    QDate DateUpdated() const override { return m_inputs.DateUpdated; }
    int IntervalSeconds() const override { return m_inputs.IntervalSeconds; }

  private:
    void DrawProgress();
    void ClearProgress();

    TConsoleInputs m_inputs;
    QStringList m_log;
    bool m_progressOnStderr;
    bool m_progressShown = false;
    int m_maximum = 0, m_position = 0;
    QString m_hint;
};

} // namespace foltrin
