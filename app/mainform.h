#pragma once
// TMainForm: the window users start. Phrase list, date bounds, interval, "СТАРТ", "пауза",
// "стоп", the log and the progress bar; the run itself is a TScraper worker.

#include "app/settingsdialog.h"
#include "scraper/common/textfile.h"
#include "scraper/run/appfolders.h"
#include "scraper/run/scraper.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

namespace foltrin {

// Everything the window asks of a person or the desktop, replaceable so tests never block.
struct TFormServices {
    QString ProgramFolder; // with its trailing separator
    QStringList Arguments; // the command line after the program's name
    std::function<void(const QString &caption, const QString &text)> MessageBox;
    std::function<void(const QString &text)> ErrorBox;     // the toolkit's standard error box
    std::function<QString()> ChooseFile;                   // empty: cancelled
    std::function<void(const QString &path)> OpenFile;     // the desktop's "open" action
    std::function<void(const QString &folder)> OpenFolder; // the desktop's file manager
    // The settings dialog's file choice: a title and a name filter in; empty: cancelled.
    TSettingsDialog::ChooseFileFunction ChooseSettingsFile;
    std::function<void()> Quit; // end the program after a failed check
    // A notice's page in the browser; unset: the desktop's default (QDesktopServices).
    std::function<void(const QUrl &url)> OpenUrl;
    // The workbook an export of the "Заявки" tab goes to, the suggested name in; empty:
    // cancelled. Unset: the toolkit's save dialog.
    std::function<QString(const QString &suggested)> ChooseExportFile;
};

class TNoticesTab;
class TDesktopNotice;

// A date picker with the not-set state "не задана"; its calendar opens on today. A date can be
// typed whole ("15.12.2026"); Delete makes it not set again, Tab leaves it when it is not set.
class TDatePicker : public QDateEdit {
    Q_OBJECT
  public:
    explicit TDatePicker(QWidget *parent);
    bool IsSet() const { return date() != NullPickerDate(); }
    void Clear() { setDate(NullPickerDate()); }

    // "15.12.2026" or "1.2.2026"; an invalid date otherwise.
    static QDate ParseTyped(const QString &text);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    QValidator::State validate(QString &input, int &pos) const override;
    QDateTime dateTimeFromText(const QString &text) const override;
    void fixup(QString &input) const override;

  private:
    void TypingFinished();
    // Ends the typing with no date: "не задана", not the day shown before.
    void ClearTyped();

    // While a whole date is being typed: the day shown before, back if the text is no date.
    bool m_typing = false;
    QDate m_beforeTyping;
};

class TMainForm : public QWidget {
    Q_OBJECT
  public:
    explicit TMainForm(TFormServices services);
    ~TMainForm() override;

    bool StartedFromCommandLine() const { return m_startedFromCommandLine; }
    // The TLS client certificate and key the last check (at start, at "СТАРТ") found.
    const TCertificateFiles &Certificates() const { return m_certificates; }
    // The settings dialog while it is open.
    TSettingsDialog *SettingsDialog() const { return m_settingsDialog; }
    bool IsRunning() const { return m_running; }

    // Controls, named as the users' documentation names them.
    QLabel *Label1, *Label7, *Label5, *Label2, *Label6, *Label4;
    QPlainTextEdit *KeysMemo, *LogsMemo;
    // The log and the notices the runs collected, side by side: "Логи" and "Заявки".
    QTabWidget *LogTabs;
    TNoticesTab *NoticesTab;
    QPushButton *StartButton, *PauseButton, *StopButton;
    QPushButton *SettingsButton, *OpenFolderButton;
    QLabel *StatusLabel; // the last run's summary, under the progress bar
    TDatePicker *DatePublishedPicker, *DatePublished2Picker, *DateUpdatedPicker;
    QCheckBox *IncludeFinishedCheckBox;
    QCheckBox *OnlyNewCheckBox; // remembered in settings.ini
    QSpinBox *IntervalSpinEdit;
    QProgressBar *ProgressBar;
    QTimer *CmdLineAutoStartTimer;

  public Q_SLOTS:
    void StartButtonClick();
    void PauseButtonClick();
    void StopButtonClick();
    void Label7Click();
    void SettingsButtonClick();
    void OpenFolderButtonClick();

  Q_SIGNALS:
    void RunFinished(); // the worker of the last run has ended

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // The constructor's steps: the controls, where they stand, the tab order, the clicks.
    void CreateLabels();
    void CreateMemos();
    void CreateLogTabs(); // the log, the "Заявки" tab and the desktop's message
    void CreateButtons();
    void CreateRunInputs(); // the dates, the check boxes, the interval, the progress bar
    void PlaceControls();
    void SetTabOrder();
    void ConnectControls();

    RunInputs TakeRunInputs(const TSettings &settings) const;
    // Looks for the certificate pair and checks the portal address; when something is missing,
    // says so and opens the settings dialog, and returns false.
    bool CheckSetup(const TSettings &settings);
    void OpenSettings(const QString &reason);
    void SetLocked(bool locked);
    void ShowProgress(int maximum, int position, const QString &hint);
    void ShowWholeProgress(int permille, const QString &text);
    // The run's signals to the window: the log, the progress, the lock, its end.
    void ConnectRun(TScraper *scraper);
    void RunEnded(const RunOutcome &outcome);
    // The click on the desktop's message of a run with new notices: the window, on its
    // "Заявки" tab, showing that run's new notices.
    void ShowNewNotices();
    void FormCreate();
    void FormShow();
    void FormClose();
    void CmdLineAutoStartTimerTimer();
    void LoadPhrases(const QString &path);
    // keys.txt, in the encoding it was loaded in, when the list is not blank and has changed.
    void SavePhrases();
    // The window's inputs and geometry in settings.ini [ui]: restored before the command line
    // is applied, saved at close.
    void LoadUiState();
    void SaveUiState() const;
    QSize MinimumUnclippedSize() const;

    TFormServices m_services;
    // The run of the last start; replaced by the next one, stopped and joined with the window.
    std::unique_ptr<TScraper> CurrentScraper;
    bool m_running = false;
    bool m_closeRequested = false;
    bool m_shown = false;
    bool m_startedFromCommandLine = false;
    TTextFile m_keysFile; // remembers the encoding "keys.txt" was loaded in
    TCertificateFiles m_certificates;
    QPointer<TSettingsDialog> m_settingsDialog;
    // Set from the command line: an unattended start's presets are not the user's own inputs.
    bool m_presetDate = false;
    bool m_presetInterval = false;
    // The desktop's message when a run ends with new notices, and the run it is about.
    TDesktopNotice *m_notice;
    QString m_noticeRun;

    struct Anchored {
        QWidget *Widget;
        QRect Design;
        bool Left, Top, Right, Bottom;
    };
    QList<Anchored> m_anchored;
};

} // namespace foltrin
