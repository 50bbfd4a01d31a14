// The window as a desktop program: typed and cleared dates, the inputs and geometry it
// remembers, its minimum size, wrapped log lines, the start-up message and its icon.
#include "app/desktop.h"
#include "app/mainform.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <variant>

using namespace foltrin;
using namespace Qt::StringLiterals;

namespace {
struct TRecorded {
    QStringList Boxes;
    int Quits = 0;
};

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
    void startupMessageNamesFilesAndFolders();
    void certificatesFromTheProgramFolder();
    void icon();
    void qtSpeaksRussian();

  private:
    TFormServices Services(TRecorded &rec, QStringList args = {}) {
        TFormServices s;
        s.ProgramFolder = m_home->path() + u'/';
        s.Arguments = args;
        s.MessageBox = [&rec](const QString &caption, const QString &text) {
            rec.Boxes << caption + u'|' + text;
        };
        s.ErrorBox = [](const QString &text) { QFAIL(qPrintable(text)); };
        s.ChooseFile = [] { return QString(); };
        s.OpenFile = [](const QString &) {};
        s.Quit = [&rec] { ++rec.Quits; };
        return s;
    }
    QString Ini() const { return m_home->path() + u"/settings.ini"_s; }
    std::unique_ptr<QTemporaryDir> m_home, m_cwd;
};

void TestWindow::init() {
    // The program folder, and a current folder that holds the certificate pair.
    m_home = std::make_unique<QTemporaryDir>();
    m_cwd = std::make_unique<QTemporaryDir>();
    Touch(m_cwd->path() + u"/01cert.pem"_s);
    Touch(m_cwd->path() + u"/01key.pem"_s);
    QVERIFY(QDir::setCurrent(m_cwd->path()));
}

void TestWindow::typedDate_data() {
    QTest::addColumn<QDate>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("focusOut"); // else Return
    QTest::addColumn<QDate>("after");   // NullPickerDate(): "не задана"
    const QDate null = NullPickerDate(), shown(2025, 1, 2);
    QTest::newRow("whole date over \"не задана\"")
        << null << u"15.12.2026"_s << false << QDate(2026, 12, 15);
    QTest::newRow("day and month of one digit")
        << null << u"1.2.2026"_s << true << QDate(2026, 2, 1);
    QTest::newRow("over a date, all selected")
        << shown << u"15.12.2026"_s << true << QDate(2026, 12, 15);
    QTest::newRow("no such day: the day before stays")
        << shown << u"31.02.2026"_s << false << shown;
    QTest::newRow("half a date: the day before stays") << shown << u"15.12"_s << true << shown;
    QTest::newRow("half a date over \"не задана\"") << null << u"15.12"_s << false << null;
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
    picker->selectAll();
    QTest::keyClicks(picker, typed);
    if (focusOut)
        form.KeysMemo->setFocus();
    else
        QTest::keyClick(picker, Qt::Key_Return);
    QCOMPARE(picker->date(), after);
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
    QTest::newRow("Delete inside a typed date deletes nothing")
        << shown << keys({u"16.12.2026"_s, Qt::Key_Home, Qt::Key_Delete, Qt::Key_Return})
        << QDate(2026, 12, 16) << false;
    QTest::newRow("Delete once only dots are typed clears")
        << shown << keys({u"."_s, Qt::Key_Delete}) << null << false;
    QTest::newRow("Delete after Backspace took every digit clears")
        << shown << keys({u"1"_s, Qt::Key_Backspace, Qt::Key_Delete}) << null << false;
    QTest::newRow("Tab leaves \"не задана\"") << null << keys({Qt::Key_Tab}) << null << true;
    QTest::newRow("Tab leaves a typed date and takes it")
        << null << keys({u"15.12.2026"_s, Qt::Key_Tab}) << QDate(2026, 12, 15) << true;
    QTest::newRow("Tab leaves half a date: the day before stays")
        << shown << keys({u"15.12"_s, Qt::Key_Tab}) << shown << true;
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
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    TDatePicker *picker = form.DatePublishedPicker;
    picker->setDate(before);
    picker->setFocus();
    picker->selectAll();
    keys.simulate(picker);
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
    picker->setDate(QDate(2025, 3, 4));
    picker->Clear();
    const QDate today = QDate::currentDate();
    QCalendarWidget *calendar = picker->calendarWidget();
    const auto open = [&] {
        QTest::mouseClick(picker, Qt::LeftButton, {},
                          QPoint(picker->width() - 5, picker->height() / 2));
        QTRY_VERIFY(calendar->isVisible());
    };
    open();
    QCOMPARE(QDate(calendar->yearShown(), calendar->monthShown(), 1),
             QDate(today.year(), today.month(), 1));
    QCOMPARE(calendar->selectedDate(), today); // the keys move from today
    QVERIFY(!picker->IsSet());                 // marked, not picked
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
    QCOMPARE(calendar->selectedDate(), QDate(2025, 3, 4));
    QCOMPARE(calendar->monthShown(), 3);
}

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
        QVERIFY(form.close());
    }
    {
        TRecorded rec;
        TMainForm form(Services(rec));
        QCOMPARE(form.IntervalSpinEdit->value(), 7);
        QVERIFY(form.IncludeFinishedCheckBox->isChecked());
        QVERIFY(form.OnlyNewCheckBox->isChecked());
        QCOMPARE(form.DatePublishedPicker->date(), QDate(2026, 12, 1));
        QVERIFY(!form.DatePublished2Picker->IsSet());
        QCOMPARE(form.DateUpdatedPicker->date(), QDate(2026, 11, 30));
        QCOMPARE(form.size(), QSize(1000, 600));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The controls follow the restored size.
        QCOMPARE(form.ProgressBar->geometry(), QRect(0, 600 - 17, 1000, 17));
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
        ini.setValue(u"ui/interval"_s, 7);
        ini.setValue(u"ui/published_from"_s, u"01.12.2026"_s);
        ini.setValue(u"ui/published_to"_s, u"31.12.2026"_s);
    }
    {
        TRecorded rec;
        TMainForm form(Services(rec, {u"pubdate=15.12.2026"_s, u"interval=3"_s}));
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
        QCOMPARE(form.size(), asked.expandedTo(form.minimumSize()));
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
    form.LogsMemo->appendPlainText(u"Ошибка: "_s + QString(400, u'x'));
    QApplication::processEvents();
    QCOMPARE(form.LogsMemo->horizontalScrollBar()->maximum(), 0);
}

void TestWindow::startupMessageNamesFilesAndFolders() {
    QTemporaryDir elsewhere;
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    QCOMPARE(rec.Boxes.size(), 1);
    QCOMPARE(rec.Quits, 1);
    const QStringList lines = rec.Boxes[0].split(u"\r\n"_s);
    QCOMPARE(lines[0], u"Внимание!|Программа не обнаружила необходимые для работы файлы!"_s);
    QVERIFY2(lines[1].contains(u"01cert.pem"_s) && lines[1].contains(u"01key.pem"_s),
             qPrintable(lines[1]));
    QCOMPARE(lines[2], elsewhere.path() + u'/');
    QCOMPARE(lines[3], m_home->path() + u'/');
    QVERIFY(lines.last().endsWith(u"выбрав пункт меню \"Извлечь все\""_s));
}

void TestWindow::certificatesFromTheProgramFolder() {
    QTemporaryDir elsewhere;
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    Touch(m_home->path() + u"/01cert.pem"_s);
    Touch(m_home->path() + u"/01key.pem"_s);
    TRecorded rec;
    TMainForm form(Services(rec));
    form.show();
    QVERIFY(rec.Boxes.isEmpty());
    QCOMPARE(form.Certificates().CertFile, m_home->path() + u"/01cert.pem"_s);
    QCOMPARE(form.Certificates().KeyFile, m_home->path() + u"/01key.pem"_s);
}

void TestWindow::icon() {
    const QIcon icon = ProgramIcon();
    for (int size : {48, 256})
        QCOMPARE(icon.pixmap(size).size(), QSize(size, size));
}

void TestWindow::qtSpeaksRussian() {
    QVERIFY(InstallQtRussianTexts());
    // The buttons of Qt's standard dialogs.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Отмена"_s);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
