// The window as a desktop program: typed and cleared dates, the inputs and geometry it
// remembers, its minimum size, wrapped log lines, the start-up message, the settings dialog and
// its icon.
#include "app/desktop.h"
#include "app/mainform.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <variant>

using namespace foltrin;
using namespace Qt::StringLiterals;

namespace {
// Collects what the form asks of its services, so a test can check it without a real dialog coming
// up. The services hold a reference to it, so it must be declared before the form and outlive it.
struct TRecorded {
    QStringList Boxes, Folders, Choices;
    QStringList Chosen; // what the file dialogs answer, in turn
    int Quits = 0;
};

// A file that cannot be opened reads as the word "missing", which keeps it apart from an empty one
// in comparisons.
QByteArray ReadBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

// Leaves an empty file, enough where only its presence matters. A file that already exists would
// lose its content.
void Touch(const QString &path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}
} // namespace

class TestWindow : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init();
    void typedDate_data();
    void typedDate();
    void clearedDate();
    void dateKeys_data();
    void dateKeys();
    void calendarOfAnEmptyFieldOpensOnToday();
    void remembersInputsAndGeometry();
    void commandLinePresetsWinAndAreNotSaved();
    void minimumSizeClipsNothing();
    void logLinesWrap();
    void logIsReadOnlyAndCopies();
    void paste_data();
    void paste();
    void startupMessageNamesFilesAndFolders();
    void certificatesFromTheProgramFolder();
    void setupMissingAtFirstStart_data();
    void setupMissingAtFirstStart();
    void settingsDialogWritesIni();
    void settingsDialogRefusesWrongValues_data();
    void settingsDialogRefusesWrongValues();
    void openFolder();
    void icon();
    void qtSpeaksRussian();

  private:
    // Gives the form a temporary program folder and replaces each dialog with a function that
    // records or answers. The folder ends in a slash, and the tests expect the paths made from it
    // in the same form.
    TFormServices Services(TRecorded &rec, QStringList args = {}) {
        TFormServices s;
        s.ProgramFolder = m_home->path() + u'/';
        s.Arguments = args;
        s.MessageBox = [&rec](const QString &caption, const QString &text) {
            rec.Boxes << caption + u'|' + text;
        };
        // No slot expects an error box, so one that does come up fails the running test with its
        // own text.
        s.ErrorBox = [](const QString &text) { QFAIL(qPrintable(text)); };
        s.ChooseFile = [] { return QString(); };
        s.OpenFile = [](const QString &) {};
        s.OpenFolder = [&rec](const QString &folder) { rec.Folders << folder; };
        s.ChooseSettingsFile = [&rec](const QString &title, const QString &) {
            rec.Choices << title;
            // Answers are handed out from the front, one for each dialog. When none are left, the
            // empty string stands for a dialog closed without a choice.
            return rec.Chosen.isEmpty() ? QString() : rec.Chosen.takeFirst();
        };
        s.Quit = [&rec] { ++rec.Quits; };
        return s;
    }
    QString Ini() const { return m_home->path() + u"/settings.ini"_s; }
    std::unique_ptr<QTemporaryDir> m_home, m_cwd;
};

// QTest calls this before every slot and every data row, so each of them starts with new folders
// and a new settings.ini.
void TestWindow::init() {
    // The program folder, and a current folder that holds the certificate pair.
    m_home = std::make_unique<QTemporaryDir>();
    m_cwd = std::make_unique<QTemporaryDir>();
    Touch(m_cwd->path() + u"/01cert.pem"_s);
    Touch(m_cwd->path() + u"/01key.pem"_s);
    // With the pair in the current folder no message about missing files comes up. A test that
    // wants that message, or the program folder's pair, has to change the current folder again.
    QVERIFY(QDir::setCurrent(m_cwd->path()));
    // Set up, so that no settings dialog comes up by itself.
    QSettings(Ini(), QSettings::IniFormat)
        .setValue(u"portal/origin"_s, u"https://portal.example"_s);
}

void TestWindow::typedDate_data() {
    QTest::addColumn<QDate>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("focusOut"); // else Return
    QTest::addColumn<QDate>("after");   // NullPickerDate(): "не задана"
    // A date field always holds some date, so one without a value holds NullPickerDate() and shows
    // "не задана". The rows use the same value for "not set" before and after.
    const QDate null = NullPickerDate(), shown(2025, 1, 2);
    QTest::newRow("whole date over \"не задана\"")
        << null << u"15.12.2026"_s << false << QDate(2026, 12, 15);
    QTest::newRow("day and month of one digit")
        << null << u"1.2.2026"_s << true << QDate(2026, 2, 1);
    QTest::newRow("over a date, all selected")
        << shown << u"15.12.2026"_s << true << QDate(2026, 12, 15);
    // Each key is acceptable on its own, but the whole is not a date. Return has to bring back
    // 02.01.2025, not move to the nearest real day.
    QTest::newRow("no such day: the day before stays")
        << shown << u"31.02.2026"_s << false << shown;
    QTest::newRow("half a date: the day before stays") << shown << u"15.12"_s << true << shown;
    QTest::newRow("half a date over \"не задана\"") << null << u"15.12"_s << false << null;
    // The letters do not get in, and what remains is not a whole date, so the field goes back to
    // what it held.
    QTest::newRow("letters are refused") << null << u"15.ab.2026"_s << false << null;
}

void TestWindow::typedDate() {
    QFETCH(QDate, before);
    QFETCH(QString, typed);
    QFETCH(bool, focusOut);
    QFETCH(QDate, after);
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TDatePicker *picker = form.DateUpdatedPicker;
    picker->setDate(before);
    picker->setFocus();
    // The typed text must replace everything shown; without the selection the keys would go into a
    // single part of the old date.
    picker->selectAll();
    QTest::keyClicks(picker, typed);
    // Typing ends either by leaving the field or by Return, and both have to take a whole date or
    // put the earlier one back.
    if (focusOut)
        form.KeysMemo->setFocus();
    else
        QTest::keyClick(picker, Qt::Key_Return);
    QCOMPARE(picker->date(), after);
    // The text is checked apart from the date, since the editor could go on showing half a date
    // while date() already returns the old one.
    auto *edit = picker->findChild<QLineEdit *>();
    QCOMPARE(edit->text(),
             after == NullPickerDate() ? u"не задана"_s : after.toString(u"dd.MM.yyyy"_s));
}

void TestWindow::clearedDate() {
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TDatePicker *picker = form.DatePublishedPicker;
    picker->setDate(QDate(2026, 12, 15));
    picker->setFocus();
    // A single Delete has to clear the whole field, not just the day.
    QTest::keyClick(picker, Qt::Key_Delete);
    QVERIFY(!picker->IsSet());
    QCOMPARE(picker->findChild<QLineEdit *>()->text(), u"не задана"_s);
}

void TestWindow::dateKeys_data() {
    QTest::addColumn<QDate>("before");
    QTest::addColumn<QTestEventList>("keys"); // pressed with the whole field selected
    QTest::addColumn<QDate>("after");         // NullPickerDate(): "не задана"
    QTest::addColumn<bool>("leaves");         // the focus has moved on
    const QDate null = NullPickerDate(), shown(2025, 1, 2);
    const auto keys = [](std::initializer_list<std::variant<QString, Qt::Key>> steps,
                         Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Turns the steps into key events in the order given: a string is typed, a key is pressed.
        // The modifiers go with the single keys only, never with typed text.
        QTestEventList list;
        for (const auto &step : steps) {
            if (const auto *text = std::get_if<QString>(&step))
                list.addKeyClicks(*text);
            else
                list.addKeyClick(std::get<Qt::Key>(step), modifiers);
        }
        return list;
    };
    QTest::newRow("Delete on a date shown clears it")
        << QDate(2026, 12, 15) << keys({Qt::Key_Delete}) << null << false;
    // Home, Delete once made "16.12" into "6.12", then the 6th.
    QTest::newRow("Delete inside a half-typed date deletes nothing")
        << null
        << keys({u"16.12"_s, Qt::Key_Home, Qt::Key_Delete, Qt::Key_End, u".2026"_s, Qt::Key_Return})
        << QDate(2026, 12, 16) << false;
    // Taking the first digit away would leave 6.12.2026, a valid but wrong date that Return would
    // accept. The digits must therefore stay as typed.
    QTest::newRow("Delete inside a typed date deletes nothing")
        << shown << keys({u"16.12.2026"_s, Qt::Key_Home, Qt::Key_Delete, Qt::Key_Return})
        << QDate(2026, 12, 16) << false;
    // The dot replaces the selected date and leaves no digit in the field. Delete then clears it
    // as it does a date shown, while with digits typed it does nothing.
    QTest::newRow("Delete once only dots are typed clears")
        << shown << keys({u"."_s, Qt::Key_Delete}) << null << false;
    QTest::newRow("Delete after Backspace took every digit clears")
        << shown << keys({u"1"_s, Qt::Key_Backspace, Qt::Key_Delete}) << null << false;
    QTest::newRow("Tab leaves \"не задана\"") << null << keys({Qt::Key_Tab}) << null << true;
    QTest::newRow("Tab leaves a typed date and takes it")
        << null << keys({u"15.12.2026"_s, Qt::Key_Tab}) << QDate(2026, 12, 15) << true;
    QTest::newRow("Tab leaves half a date: the day before stays")
        << shown << keys({u"15.12"_s, Qt::Key_Tab}) << shown << true;
    // Only here does Tab stay in the field, moving from day to month. In the other Tab rows the
    // field is empty or freshly typed, and one Tab must leave it.
    QTest::newRow("Tab in a date shown steps to its month")
        << shown << keys({Qt::Key_Tab}) << shown << false;
}

void TestWindow::dateKeys() {
    QFETCH(QDate, before);
    QFETCH(QTestEventList, keys);
    QFETCH(QDate, after);
    QFETCH(bool, leaves);
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    // Focus moves between widgets only in an active window, so being exposed, which is enough for
    // typedDate(), is not enough for the Tab rows.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    TDatePicker *picker = form.DatePublishedPicker;
    picker->setDate(before);
    picker->setFocus();
    picker->selectAll();
    keys.simulate(picker);
    // Asked right after the keys, before anything else can move the focus: leaving the field and
    // staying in it are both expected results, depending on the row.
    QCOMPARE(!picker->hasFocus(), leaves);
    if (leaves)
        QCOMPARE(QApplication::focusWidget(), form.DateUpdatedPicker); // the next in Tab order
    QCOMPARE(picker->date(), after);
    QCOMPARE(picker->findChild<QLineEdit *>()->text(),
             after == NullPickerDate() ? u"не задана"_s : after.toString(u"dd.MM.yyyy"_s));
}

void TestWindow::calendarOfAnEmptyFieldOpensOnToday() {
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TDatePicker *picker = form.DatePublished2Picker;
    // Set to March 2025 and then cleared, so a calendar that merely kept its last page would open
    // there and not on the current month.
    picker->setDate(QDate(2025, 3, 4));
    picker->Clear();
    const QDate today = QDate::currentDate();
    QCalendarWidget *calendar = picker->calendarWidget();
    const auto open = [&] {
        // The click lands 5 pixels from the right edge, on the drop-down arrow, and the popup is
        // then waited for. A click further left would only place the cursor in the text.
        QTest::mouseClick(picker, Qt::LeftButton, {},
                          QPoint(picker->width() - 5, picker->height() / 2));
        QTRY_VERIFY(calendar->isVisible());
    };
    open();
    QCOMPARE(QDate(calendar->yearShown(), calendar->monthShown(), 1),
             QDate(today.year(), today.month(), 1));
    QCOMPARE(calendar->selectedDate(), today); // the keys move from today
    QVERIFY(!picker->IsSet());                 // marked, not picked
    // The day grid is a table view inside the calendar, and the keys are sent to it. Escape must
    // close the popup without a choice; Return takes the marked day.
    auto *days = calendar->findChild<QTableView *>();
    QVERIFY(days);
    QTest::keyClick(days, Qt::Key_Escape);
    QTRY_VERIFY(!calendar->isVisible());
    QVERIFY(!picker->IsSet());
    open();
    QTest::keyClick(days, Qt::Key_Return);
    QCOMPARE(picker->date(), today);
    // A date that is set opens the calendar on itself.
    picker->setDate(QDate(2025, 3, 4));
    open();
    // The opposite case to an empty field: a set date must win over today, both for the marked day
    // and for the month shown.
    QCOMPARE(calendar->selectedDate(), QDate(2025, 3, 4));
    QCOMPARE(calendar->monthShown(), 3);
}

// Three windows in turn over one settings.ini: the first saves its inputs, the second reads them
// and clears one date, the third shows that the cleared date was saved and the other one kept.
void TestWindow::remembersInputsAndGeometry() {
    {
        TRecorded rec;
        TMainForm form(Services(rec));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.IntervalSpinEdit->setValue(7);
        form.IncludeFinishedCheckBox->setChecked(true);
        form.OnlyNewCheckBox->setChecked(true);
        form.DatePublishedPicker->setDate(QDate(2026, 12, 1));
        form.DateUpdatedPicker->setDate(QDate(2026, 11, 30));
        form.resize(1000, 600);
        // Closing is what saves the inputs, so it has to happen before the next form is built,
        // which reads them.
        QVERIFY(form.close());
    }
    {
        TRecorded rec;
        TMainForm form(Services(rec));
        QCOMPARE(form.IntervalSpinEdit->value(), 7);
        QVERIFY(form.IncludeFinishedCheckBox->isChecked());
        QVERIFY(form.OnlyNewCheckBox->isChecked());
        QCOMPARE(form.DatePublishedPicker->date(), QDate(2026, 12, 1));
        // This date was never set in the first window, so it must come back as not set and not as
        // some default day.
        QVERIFY(!form.DatePublished2Picker->IsSet());
        QCOMPARE(form.DateUpdatedPicker->date(), QDate(2026, 11, 30));
        QCOMPARE(form.size(), QSize(1000, 600));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The controls follow the restored size.
        QCOMPARE(form.ProgressBar->geometry(), QRect(0, 600 - 37, 1000, 17));
        // bottom() is the last pixel row inside the label. In a window 600 high the rows run from
        // 0 to 599, so 598 leaves one row free beneath it.
        QCOMPARE(form.StatusLabel->geometry().bottom(), 600 - 2);
        // A date cleared back to "не задана" is remembered as such.
        form.DateUpdatedPicker->Clear();
        QVERIFY(form.close());
    }
    TRecorded rec;
    TMainForm form(Services(rec));
    QVERIFY(!form.DateUpdatedPicker->IsSet());
    QCOMPARE(form.DatePublishedPicker->date(), QDate(2026, 12, 1));
}

void TestWindow::commandLinePresetsWinAndAreNotSaved() {
    {
        QSettings ini(Ini(), QSettings::IniFormat);
        // The stored values differ from the presets, 7 against 3 and 1 against 15 December, so it
        // shows at once if one is used or saved in place of the other.
        ini.setValue(u"ui/interval"_s, 7);
        ini.setValue(u"ui/published_from"_s, u"01.12.2026"_s);
        ini.setValue(u"ui/published_to"_s, u"31.12.2026"_s);
    }
    {
        TRecorded rec;
        TMainForm form(Services(rec, {u"pubdate=15.12.2026"_s, u"interval=3"_s}));
        // Arguments make the window start a run by itself through this timer. No event loop has
        // turned since the form was built, so the timer cannot have fired yet.
        form.CmdLineAutoStartTimer->stop(); // no run here
        QCOMPARE(form.DatePublishedPicker->date(), QDate(2026, 12, 15));
        QCOMPARE(form.IntervalSpinEdit->value(), 3);
        QCOMPARE(form.DatePublished2Picker->date(), QDate(2026, 12, 31)); // no preset for it
        form.DatePublished2Picker->Clear();
        QVERIFY(form.close());
    }
    // An unattended start's presets do not become the user's inputs; what was changed by hand
    // is saved.
    const QSettings ini(Ini(), QSettings::IniFormat);
    // Still the 7 from the file, although the window closed showing the preset 3. Only the date
    // cleared by hand was written.
    QCOMPARE(ini.value(u"ui/interval"_s).toInt(), 7);
    QCOMPARE(ini.value(u"ui/published_from"_s).toString(), u"01.12.2026"_s);
    QCOMPARE(ini.value(u"ui/published_to"_s).toString(), QString());
}

void TestWindow::minimumSizeClipsNothing() {
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // 560 x 330 is where the check box used to be cut; 1 x 1 gives the minimum itself.
    for (const QSize asked : {QSize(560, 330), QSize(1, 1)}) {
        form.resize(asked);
        // A size below the minimum is raised in each direction on its own, so 1 x 1 ends at
        // minimumSize(), while 560 x 330 changes only where it is too small.
        QCOMPARE(form.size(), asked.expandedTo(form.minimumSize()));
        // Only the form's own children are measured. Widgets deeper down, such as a memo's scroll
        // bars, have positions relative to their own parent and cannot be compared with
        // form.rect().
        for (QWidget *w : form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible())
                continue;
            QVERIFY2(form.rect().contains(w->geometry()), w->metaObject()->className());
            // A button is wider in its style's taste than it needs to be for its caption.
            if (const auto *b = qobject_cast<QPushButton *>(w))
                QVERIFY2(b->width() > b->fontMetrics().horizontalAdvance(b->text()) + 8,
                         qPrintable(b->text()));
            else if (qobject_cast<QLabel *>(w) || qobject_cast<QCheckBox *>(w) ||
                     qobject_cast<TDatePicker *>(w))
                QVERIFY2(w->width() >= w->minimumSizeHint().width(), w->metaObject()->className());
        }
        // This check box has to get its full preferred width, a stricter demand than the minimum
        // width the loop asks of labels and check boxes.
        QVERIFY(form.IncludeFinishedCheckBox->width() >=
                form.IncludeFinishedCheckBox->sizeHint().width());
        QVERIFY(form.KeysMemo->height() >= 60 && form.LogsMemo->height() >= 60);
        // The bottom rows do not run into each other or into the memos.
        QVERIFY(!form.DatePublishedPicker->geometry().intersects(
            form.IncludeFinishedCheckBox->geometry()));
        QVERIFY(form.KeysMemo->geometry().bottom() < form.StartButton->geometry().top());
    }
}

void TestWindow::logLinesWrap() {
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // 400 letters without a blank have no place to break between words, so the line must be broken
    // inside one. A scroll range of 0 then shows that no line is wider than the memo.
    form.LogsMemo->appendPlainText(u"Ошибка: "_s + QString(400, u'x'));
    // Lets the pending layout work finish, so that the scroll range belongs to the new text.
    QApplication::processEvents();
    QCOMPARE(form.LogsMemo->horizontalScrollBar()->maximum(), 0);
}

// The log is the run's: typing and deleting change nothing, but it is selected and copied as
// before.
void TestWindow::logIsReadOnlyAndCopies() {
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.LogsMemo->appendPlainText(u"Ошибка: портал не ответил"_s);
    // Taken from the memo and not written out here, because the form may have put lines of its own
    // into the log at start-up.
    const QString log = form.LogsMemo->toPlainText();
    QTest::keyClicks(form.LogsMemo, u"abc"_s);
    QTest::keyClick(form.LogsMemo, Qt::Key_Backspace);
    QTest::keyClick(form.LogsMemo, Qt::Key_Return);
    QCOMPARE(form.LogsMemo->toPlainText(), log);
    // Emptied first, so text left by an earlier test cannot pass for the copy.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(form.LogsMemo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form.LogsMemo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), log);
}

void TestWindow::paste_data() {
    QTest::addColumn<bool>("intoLog");     // else into the phrase list
    QTest::addColumn<bool>("middleClick"); // X11's selection; else Ctrl+V and the clipboard
    QTest::addColumn<QString>("offered");  // null: an offer with nothing in it
    QTest::addColumn<QString>("after");
    // Each row starts from this text. Rows for the log must end with it too; in the phrase list,
    // offered text has to appear in front of Бумага.
    const QString before = u"Бумага\nКартон"_s;
    // An offer with nothing in it is what X11's selection is when nothing is selected, and what
    // the clipboard is once emptied: Qt 6.4's own paste dies on it.
    QTest::newRow("log, middle-click, nothing selected") << true << true << QString() << before;
    QTest::newRow("log, Ctrl+V, empty clipboard") << true << false << QString() << before;
    QTest::newRow("log, Ctrl+V, text") << true << false << u"Ведро"_s << before;
    QTest::newRow("phrases, middle-click, nothing selected")
        << false << true << QString() << before;
    QTest::newRow("phrases, Ctrl+V, empty clipboard") << false << false << QString() << before;
    // Formatting offered along with the text is dropped: the phrase is the text.
    QTest::newRow("phrases, Ctrl+V, rich text")
        << false << false << u"Ведро "_s << u"Ведро Бумага\nКартон"_s;
    QTest::newRow("phrases, middle-click, selected text")
        << false << true << u"Ведро "_s << u"Ведро Бумага\nКартон"_s;
}

// Pasting into the memos never takes the window down; the phrase list takes plain text where it
// is pasted, the log nothing.
void TestWindow::paste() {
    QFETCH(bool, intoLog);
    QFETCH(bool, middleClick);
    QFETCH(QString, offered);
    QFETCH(QString, after);
    QClipboard *clipboard = QGuiApplication::clipboard();
    // On X11 the selection and the clipboard are two separate stores: a middle-click pastes the
    // first, Ctrl+V the second. The offer must go to the one the row is about.
    const QClipboard::Mode mode = middleClick ? QClipboard::Selection : QClipboard::Clipboard;
    // The offscreen platform has no selection: there a middle-click pastes nothing whatever is
    // offered, and only the rows that expect nothing pasted can run.
    if (middleClick && !clipboard->supportsSelection() && !offered.isNull())
        QSKIP("this platform has no selection to paste");
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QPlainTextEdit *memo = intoLog ? form.LogsMemo : form.KeysMemo;
    memo->setPlainText(u"Бумага\nКартон"_s);
    // The cursor is put at the end on purpose: a middle-click that pasted at the cursor would add
    // the text after Картон and fail the comparison.
    memo->moveCursor(QTextCursor::End);
    // setMimeData() takes ownership of this object. On a platform where it is not handed over, it
    // has to be deleted here.
    auto *offer = new QMimeData;
    if (!offered.isNull()) {
        offer->setText(offered);
        // The same words are offered in bold as well, so a memo that took the HTML would be given
        // formatting along with the phrase.
        offer->setHtml(u"<b>"_s + offered + u"</b>"_s);
    }
    if (mode == QClipboard::Clipboard || clipboard->supportsSelection())
        clipboard->setMimeData(offer, mode);
    else
        delete offer;

    if (middleClick) {
        // At the start of the first line: the paste goes where the click is, not to the cursor.
        QTextCursor start(memo->document());
        // cursorRect() is measured in the viewport, so the mouse events go to the viewport and not
        // to the memo, whose frame would shift the point.
        const QPoint at = memo->cursorRect(start).center();
        QTest::mousePress(memo->viewport(), Qt::MiddleButton, {}, at);
        QTest::mouseRelease(memo->viewport(), Qt::MiddleButton, {}, at);
    } else {
        memo->moveCursor(QTextCursor::Start);
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(memo->toPlainText(), after);
    QVERIFY(form.isVisible());
    // The clipboard belongs to the whole program and outlives the form, so each row empties what
    // it offered before the next one starts.
    clipboard->clear(mode);
}

void TestWindow::startupMessageNamesFilesAndFolders() {
    QTemporaryDir elsewhere;
    // The new folder holds neither file, and the program folder has none either, so both places
    // the form looks in are empty.
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    QCOMPARE(rec.Boxes.size(), 1);
    // Caption and text are joined by a bar, so the first line carries both. Then come the file
    // names, the current folder, the program folder and the advice, five lines in all.
    const QStringList lines = rec.Boxes[0].split(u"\r\n"_s);
    QCOMPARE(lines[0], u"Внимание!|Программа не обнаружила необходимые для работы файлы!"_s);
    QVERIFY2(lines[1].contains(u"01cert.pem"_s) && lines[1].contains(u"01key.pem"_s),
             qPrintable(lines[1]));
    QCOMPARE(lines[2], elsewhere.path() + u'/');
    QCOMPARE(lines[3], m_home->path() + u'/');
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines[4].contains(u"«Настройки...»"_s) && !lines[4].contains(u"архив"_s),
             qPrintable(lines[4]));
    // The program stays, with the settings dialog open over the window to set things up.
    QCOMPARE(rec.Quits, 0);
    TSettingsDialog *dialog = nullptr;
    // The dialog may come up only after show() has returned, so it is waited for. The inner
    // brackets hold an assignment, repeated on each try until the active modal widget is a
    // settings dialog.
    QTRY_VERIFY((dialog = qobject_cast<TSettingsDialog *>(QApplication::activeModalWidget())));
    QCOMPARE(dialog, form.SettingsDialog());
    QVERIFY(dialog->ReasonLabel->text().contains(u"сертификат и ключ"_s));
    QVERIFY(
        form.LogsMemo->toPlainText().contains(u"Задайте список фраз и нажмите кнопку <СТАРТ>."_s));
    // The form lets go of a closed dialog a little later, not inside reject(), hence the wait on
    // the next line. Only then does a dialog seen after СТАРТ count as a new one.
    dialog->reject();
    QTRY_VERIFY(!form.SettingsDialog());

    // СТАРТ looks again: still nothing, so no run, the message and the dialog once more.
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QVERIFY(!form.IsRunning());
    QCOMPARE(rec.Boxes.size(), 2);
    QVERIFY(form.SettingsDialog() && form.SettingsDialog()->isVisible());
}

void TestWindow::certificatesFromTheProgramFolder() {
    QTemporaryDir elsewhere;
    // Moves away from the folder in which init() put a pair. The program folder is then the only
    // place where the two files exist.
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    Touch(m_home->path() + u"/01cert.pem"_s);
    Touch(m_home->path() + u"/01key.pem"_s);
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    QVERIFY(rec.Boxes.isEmpty());
    // The full paths must come back, because the bare names would be looked for in the current
    // folder, which is empty here.
    QCOMPARE(form.Certificates().CertFile, m_home->path() + u"/01cert.pem"_s);
    QCOMPARE(form.Certificates().KeyFile, m_home->path() + u"/01key.pem"_s);
}

void TestWindow::setupMissingAtFirstStart_data() {
    QTest::addColumn<QString>("origin"); // [portal] origin
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("reason"); // in the dialog that comes up; none when empty
    QTest::newRow("no portal address") << QString() << QStringList() << u"Задайте адрес портала"_s;
    QTest::newRow("a path after the host")
        << u"https://portal.example/epz"_s << QStringList() << u"Исправьте адрес портала"_s;
    QTest::newRow("not https") << u"http://portal.example"_s << QStringList()
                               << u"должен иметь вид https://host[:port]"_s;
    // An argument such as interval=3 normally makes the window start by itself. Without an address
    // there is nothing to run against, so the dialog has to come first.
    QTest::newRow("unattended start waits for the settings")
        << QString() << QStringList{u"interval=3"_s} << u"Задайте адрес портала"_s;
    // A port and a closing slash are both accepted; only a real path after the host, as in the
    // /epz row, makes the address wrong.
    QTest::newRow("set up: no dialog")
        << u"https://portal.example:8443/"_s << QStringList() << QString();
}

void TestWindow::setupMissingAtFirstStart() {
    QFETCH(QString, origin);
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    // The temporary object is destroyed at the end of the statement, which writes the file before
    // the form is built and reads it.
    QSettings(Ini(), QSettings::IniFormat).setValue(u"portal/origin"_s, origin);
    TRecorded rec;
    TMainForm form(Services(rec, args));
    form.show();
    QVERIFY(rec.Boxes.isEmpty()); // the certificates are there
    QCOMPARE(rec.Quits, 0);
    // While a setting is missing, the timer for the unattended start must stand still. In the row
    // without a reason its state is left open.
    QVERIFY(!form.CmdLineAutoStartTimer->isActive() || reason.isEmpty());
    if (reason.isEmpty()) {
        QVERIFY(!form.SettingsDialog());
        return;
    }
    QVERIFY(form.SettingsDialog() && form.SettingsDialog()->isVisible());
    QVERIFY2(form.SettingsDialog()->ReasonLabel->text().contains(reason),
             qPrintable(form.SettingsDialog()->ReasonLabel->text()));
    // A portal address set in the dialog is there for the next СТАРТ.
    form.SettingsDialog()->OriginEdit->setText(u"https://portal.example"_s);
    QTest::mouseClick(form.SettingsDialog()->Buttons->button(QDialogButtonBox::Save),
                      Qt::LeftButton);
    QTRY_VERIFY(!form.SettingsDialog());
    // Loaded afresh from the file, so this shows that the address was written and not merely kept
    // by the form.
    QCOMPARE(TSettings::Load(m_home->path() + u'/').PortalOrigin, u"https://portal.example"_s);
}

void TestWindow::settingsDialogWritesIni() {
    {
        // The block ends this object, and with it the file is written before the form reads it.
        // The layout and the pass phrase are there to be removed later, the other two keys to
        // survive the save.
        QSettings ini(Ini(), QSettings::IniFormat);
        ini.setValue(u"portal/layout"_s, u"classic"_s);
        ini.setValue(u"tls/key_passphrase"_s, u"old phrase"_s);
        ini.setValue(u"net/stall_seconds"_s, 5);
        ini.setValue(u"ui/published_to"_s, u"31.12.2026"_s);
    }
    Touch(m_home->path() + u"/ca.pem"_s);
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    form.IntervalSpinEdit->setValue(4);
    QTest::mouseClick(form.SettingsButton, Qt::LeftButton);
    TSettingsDialog *dialog = form.SettingsDialog();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(dialog->ReasonLabel->isHidden()); // opened by hand: nothing to explain
    // What settings.ini holds, as written there.
    QCOMPARE(dialog->OriginEdit->text(), u"https://portal.example"_s);
    QCOMPARE(dialog->LayoutEdit->text(), u"classic"_s);
    QCOMPARE(dialog->PassPhraseEdit->text(), u"old phrase"_s);
    // The 4 comes from the window's own field, set a moment ago and not yet saved, so the dialog
    // must be filled from the window and not from settings.ini.
    QCOMPARE(dialog->IntervalSpin->value(), 4);

    dialog->OriginEdit->setText(u" https://other.example:8443/ "_s);
    dialog->LayoutEdit->clear(); // the built-in 2026
    // The answer has to be in place before the click, as the form asks for it while the click is
    // handled.
    rec.Chosen = {m_home->path() + u"/ca.pem"_s};
    QTest::mouseClick(dialog->CaFileButton, Qt::LeftButton);
    QCOMPARE(dialog->CaFileEdit->text(), m_home->path() + u"/ca.pem"_s);
    dialog->PassPhraseEdit->clear(); // the default one
    dialog->IntervalSpin->setValue(9);
    QTest::mouseClick(dialog->Buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
    QTRY_VERIFY(!form.SettingsDialog());
    // Save passes the interval to the window at once; it reaches settings.ini only when the window
    // closes.
    QCOMPARE(form.IntervalSpinEdit->value(), 9);

    const TSettings s = TSettings::Load(m_home->path() + u'/');
    QCOMPARE(s.PortalOrigin, u"https://other.example:8443"_s);
    QCOMPARE(s.Layout, QString());
    QCOMPARE(s.CaFile, m_home->path() + u"/ca.pem"_s);
    QCOMPARE(s.TlsKeyPassPhrase, TSettings::DefaultTlsKeyPassPhrase());
    const QSettings ini(Ini(), QSettings::IniFormat);
    // Emptied fields remove their keys instead of storing an empty value, so a later load falls
    // back to the defaults.
    QVERIFY(!ini.contains(u"tls/key_passphrase"_s) && !ini.contains(u"portal/layout"_s));
    // The keys the dialog does not edit stay.
    QCOMPARE(ini.value(u"net/stall_seconds"_s).toInt(), 5);
    QCOMPARE(ini.value(u"ui/published_to"_s).toString(), u"31.12.2026"_s);
    // The interval is the window's: saved with its other inputs at close.
    QVERIFY(form.close());
    QCOMPARE(QSettings(Ini(), QSettings::IniFormat).value(u"ui/interval"_s).toInt(), 9);
}

void TestWindow::settingsDialogRefusesWrongValues_data() {
    QTest::addColumn<QString>("field"); // the object name of the field given a value
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error");
    QTest::newRow("no portal address") << u"origin"_s << QString() << u"Не задан адрес портала"_s;
    QTest::newRow("not https") << u"origin"_s << u"http://portal.example"_s
                               << u"Неверный адрес портала. Адрес портала должен иметь вид"_s;
    QTest::newRow("a path after the host")
        << u"origin"_s << u"https://portal.example/epz/order"_s << u"Неверный адрес портала"_s;
    QTest::newRow("an account in the address")
        << u"origin"_s << u"https://user@portal.example"_s << u"Неверный адрес портала"_s;
    QTest::newRow("unknown layout name")
        << u"layout"_s << u"modern"_s << u"Разметка страниц не загружается"_s;
    QTest::newRow("missing layout file")
        << u"layout"_s << u"my-layout.json"_s << u"Разметка страниц не загружается"_s;
    QTest::newRow("missing CA file") << u"ca"_s << u"ca.pem"_s << u"не найден"_s;
}

void TestWindow::settingsDialogRefusesWrongValues() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, error);
    // The whole file is kept as bytes and compared after the refused save. One wrong field must
    // stop everything, so not even the correct fields may be written.
    const QByteArray before = ReadBytes(Ini());
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    form.SettingsButtonClick();
    TSettingsDialog *dialog = form.SettingsDialog();
    QVERIFY(dialog);
    // The column names the field as text. Any name other than origin or layout falls through to
    // the CA file, so a new kind of row needs its own branch here.
    QLineEdit *edit = field == u"origin"_s   ? dialog->OriginEdit
                      : field == u"layout"_s ? dialog->LayoutEdit
                                             : dialog->CaFileEdit;
    edit->setText(value);
    QTest::mouseClick(dialog->Buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
    QVERIFY(dialog->isVisible()); // stays open for the fix
    QVERIFY2(dialog->ErrorLabel->isVisible() && dialog->ErrorLabel->text().contains(error),
             qPrintable(dialog->ErrorLabel->text()));
    QCOMPARE(ReadBytes(Ini()), before);
    // Fixed, it is saved.
    edit->setText(field == u"origin"_s ? u"https://portal.example"_s : QString());
    // The same dialog must accept a second try. An empty layout or CA file is allowed at this
    // point; only the address needs a value.
    QTest::mouseClick(dialog->Buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
    QTRY_VERIFY(!form.SettingsDialog());
}

void TestWindow::openFolder() {
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    QTest::mouseClick(form.OpenFolderButton, Qt::LeftButton);
    // The folder is passed on exactly as the services gave it, with the slash at its end.
    QCOMPARE(rec.Folders, QStringList{m_home->path() + u'/'});
}

void TestWindow::icon() {
    // QIcon may return a pixmap smaller than asked for when it holds no picture large enough, so
    // the exact sizes show that both 48 and 256 are covered.
    const QIcon icon = ProgramIcon();
    for (int size : {48, 256})
        QCOMPARE(icon.pixmap(size).size(), QSize(size, size));
}

void TestWindow::qtSpeaksRussian() {
    // translate() returns the English source text when no translation is loaded, so a Russian word
    // below proves that Qt's own texts were installed.
    QVERIFY(InstallQtRussianTexts());
    // The buttons of Qt's standard dialogs.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Отмена"_s);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
