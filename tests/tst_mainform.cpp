// The real window, offscreen, driven like a user would, against the portal stand-in.
#include "app/mainform.h"
#include "app/noticestab.h"
#include "scraper/run/folderlock.h"
#include "tests/support/logtext.h"
#include "tests/support/portalstub.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
const QString Ea44 = u"/epz/order/notice/ea44/view/common-info.html?regNumber="_s;

// settings.ini of a program folder, as the window reads it at every start.
void WriteSettings(const QString &folder, const TSettings &s) {
    QSettings ini(folder + u"/settings.ini"_s, QSettings::IniFormat);
    ini.setValue(u"portal/origin"_s, s.PortalOrigin);
    ini.setValue(u"portal/layout"_s, s.Layout);
    ini.setValue(u"tls/ca_file"_s, s.CaFile);
    ini.setValue(u"tls/key_passphrase"_s, s.TlsKeyPassPhrase);
}

QStringList Lines(const QPlainTextEdit *memo) {
    return WithoutStamps(memo->toPlainText().split(u'\n'));
}

struct TRecorded {
    QStringList Boxes, Errors, Opened, Folders;
    int Quits = 0;
    QString Chosen;
    QStringList SettingsFiles; // what the settings dialog's file choices answer, in turn
};

// The current folder for one test, back to the test certificates' folder at its end.
struct TCurrentFolder {
    explicit TCurrentFolder(const QString &path) { QDir::setCurrent(path); }
    ~TCurrentFolder() { QDir::setCurrent(CertsDir()); }
};
} // namespace

class TestMainForm : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void startToEnd();
    void noticesTabShowsARunsNotices();
    void pauseTwiceThenStopWhilePaused();
    void noteAfterQueuedRunLines();
    void blankPhraseList();
    void keysRoundTrip_data();
    void keysRoundTrip();
    void commandLine();
    void badCommandLineValue();
    void startupChecks_data();
    void startupChecks();
    void resizeKeepsAnchors();
    void intervalAppliesFromNextRequest();
    void closingDuringRunWaitsForTheEndSteps();
    void folderHeldByAnotherRun();
    void onlyNewSkipsKnownNotices();
    void settingsReadAtEveryStart();
    void firstStartSetUpInTheDialog();
    void certificatePairCopiedAndChecked_data();
    void certificatePairCopiedAndChecked();
    void runEnd_data();
    void runEnd();

  private:
    TFormServices Services(const QString &folder, TRecorded &rec, QStringList args = {}) {
        TFormServices s;
        s.ProgramFolder = folder + u'/';
        s.Arguments = args;
        s.MessageBox = [&rec](const QString &caption, const QString &text) {
            rec.Boxes << caption + u'|' + text;
        };
        s.ErrorBox = [&rec](const QString &text) { rec.Errors << text; };
        s.ChooseFile = [&rec] { return rec.Chosen; };
        s.OpenFile = [&rec](const QString &path) { rec.Opened << path; };
        s.OpenFolder = [&rec](const QString &path) { rec.Folders << path; };
        s.ChooseSettingsFile = [&rec](const QString &, const QString &) {
            return rec.SettingsFiles.isEmpty() ? QString() : rec.SettingsFiles.takeFirst();
        };
        s.Quit = [&rec] { ++rec.Quits; };
        WriteSettings(folder, StandInSettings(m_stub.Origin()));
        return s;
    }
    static void WaitForLog(TMainForm &form, const QString &text) {
        QTRY_VERIFY_WITH_TIMEOUT(form.LogsMemo->toPlainText().contains(text), 30000);
    }
    TPortalStub m_stub;
};

void TestMainForm::initTestCase() {
    QVERIFY(QDir::setCurrent(CertsDir()));
    for (int i = 1; i <= 2; ++i) {
        m_stub.AddResult(u"Бумага"_s, Ea44 + QString::number(i));
        m_stub.AddNotice(Ea44 + QString::number(i), Fixture(u"card.html"_s));
    }
    for (int i = 10; i <= 14; ++i) {
        m_stub.AddResult(u"Медленно"_s, Ea44 + QString::number(i));
        m_stub.AddNotice(Ea44 + QString::number(i), Fixture(u"card.html"_s));
        m_stub.AddFault(Ea44 + QString::number(i), u"stall 1"_s);
    }
    m_stub.AddResult(u"Карточка"_s, Ea44 + u"20"_s);
    m_stub.AddNotice(Ea44 + u"20"_s, Fixture(u"card.html"_s));
    QVERIFY(m_stub.Start());
}

// The "Заявки" tab in view while a run goes: before the first run there is no store and the tab is
// empty; when the run ends it shows the notices the run wrote, with the phrase that found them.
void TestMainForm::noticesTabShowsARunsNotices() {
    QTemporaryDir home;
    TRecorded rec;
    TMainForm form(Services(home.path(), rec));
    form.show();
    form.LogTabs->setCurrentWidget(form.NoticesTab);
    QCOMPARE(form.NoticesTab->Model()->rowCount(), 0);
    form.KeysMemo->setPlainText(u"Бумага"_s);
    QSignalSpy finished(&form, &TMainForm::RunFinished);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QVERIFY(finished.wait(30000));
    QTRY_COMPARE(form.NoticesTab->Model()->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(form.NoticesTab->Model()->Value(row, TNoticeModel::Phrase), u"Бумага"_s);
        QCOMPARE(form.NoticesTab->Model()->MarkOf(row), NoticeMark::New);
    }

    // Opened where the platform cannot open links itself (offscreen here): xdg-open, found on
    // PATH, gets the notice's link and the row counts as viewed.
    QTemporaryDir bin;
    const QString opened = bin.filePath(u"opened"_s);
    QFile standIn(bin.filePath(u"xdg-open"_s));
    QVERIFY(standIn.open(QIODevice::WriteOnly));
    standIn.write("#!/bin/sh\nprintf '%s\\n' \"$*\" > '" + opened.toUtf8() + "'\n");
    standIn.close();
    QVERIFY(standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + path);
    const QString url = form.NoticesTab->Model()->Value(0, TNoticeModel::Url);
    form.NoticesTab->OpenNotice(0);
    qputenv("PATH", path);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(opened).size() > 0, 10000);
    QFile link(opened);
    QVERIFY(link.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(link.readAll()).trimmed(), url);
    QTRY_VERIFY(!form.NoticesTab->Busy()); // the mark written and the rows read again
    QList<NoticeMark> marks;
    for (int row = 0; row < 2; ++row)
        if (form.NoticesTab->Model()->Value(row, TNoticeModel::Url) == url)
            marks << form.NoticesTab->Model()->MarkOf(row);
    QCOMPARE(marks, QList<NoticeMark>{NoticeMark::Viewed});
    QVERIFY(rec.Errors.isEmpty());
}

void TestMainForm::startToEnd() {
    QTemporaryDir home;
    TRecorded rec;
    TMainForm form(Services(home.path(), rec));
    form.show();
    QCOMPARE(form.windowTitle(), u"Парсер Фолтрин"_s);
    QCOMPARE(form.KeysMemo->toPlainText().split(u'\n').size(), 7); // the default phrases
    QCOMPARE(Lines(form.LogsMemo), QStringList{u"Задайте список фраз и нажмите кнопку <СТАРТ>."_s});
    form.KeysMemo->setPlainText(u"Бумага"_s);

    QSignalSpy finished(&form, &TMainForm::RunFinished);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QVERIFY(finished.wait(30000));
    const QStringList lines = Lines(form.LogsMemo);
    QCOMPARE(lines.first(), u": Начинаем работу."_s);
    QVERIFY(lines.contains(u": Сбор данных завершен"_s));
    QCOMPARE(lines.filter(u"Загружаем"_s).size(), 2);
    QCOMPARE(lines.at(lines.size() - 4), u": Открываем собранный файл"_s);
    // The window shows the run's summary too, and where the rows are, before its last line.
    QCOMPARE(lines.at(lines.size() - 3),
             u": Итог: записано строк 2, загружено заявок 2, ошибок загрузки 0, без обработчика 0, "
             u"отсеяно по минус-словам 0, не распознано 0"_s);
    QVERIFY(lines.at(lines.size() - 2).startsWith(u": Данные записаны в файл "_s + home.path()));
    QVERIFY(lines.last().startsWith(u": Работа завершена, лог записан в log-"_s));
    QCOMPARE(rec.Opened.size(), 1);
    QVERIFY(rec.Opened[0].startsWith(home.path() + u"/data"_s));
    QVERIFY(rec.Opened[0].endsWith(u".xlsx"_s)); // the workbook, not the CSV
    QVERIFY(QFileInfo::exists(rec.Opened[0]));
    // The run's files carry one number: dataN.csv, dataN.xlsx and log-N.txt.
    const QString number = QFileInfo(rec.Opened[0]).completeBaseName().mid(4);
    QVERIFY2(QFileInfo::exists(home.path() + u"/log-"_s + number + u".txt"_s),
             qPrintable(QDir(home.path()).entryList().join(u' ')));
    QVERIFY(form.KeysMemo->isEnabled() && form.StartButton->isEnabled());
    // The bar went over the whole run and stays full; its tooltip counts the last list.
    QCOMPARE(form.ProgressBar->value(), 1000);
    QCOMPARE(form.ProgressBar->text(), u"готово"_s);
    QCOMPARE(form.ProgressBar->toolTip(), u"0 из 2, осталось 2"_s);
    // Pause and stop do nothing once the run has ended.
    const QString log = form.LogsMemo->toPlainText();
    QTest::mouseClick(form.PauseButton, Qt::LeftButton);
    QTest::mouseClick(form.StopButton, Qt::LeftButton);
    QCOMPARE(form.LogsMemo->toPlainText(), log);
    QVERIFY(!form.PauseButton->isChecked());
}

void TestMainForm::noteAfterQueuedRunLines() {
    // The run's first lines (and the clear at its start) are still queued when pause and stop
    // are clicked: the notes are shown after them, as in the log file.
    QTemporaryDir home;
    TRecorded rec;
    TMainForm form(Services(home.path(), rec));
    form.show();
    form.KeysMemo->setPlainText(u"Медленно"_s);
    QSignalSpy finished(&form, &TMainForm::RunFinished);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QThread::msleep(300); // the run thread gets ahead; nothing of it is shown yet
    QTest::mouseClick(form.PauseButton, Qt::LeftButton);
    QTest::mouseClick(form.StopButton, Qt::LeftButton);
    QVERIFY(finished.wait(30000));
    const QStringList lines = Lines(form.LogsMemo);
    QCOMPARE(lines.first(), u": Начинаем работу."_s);
    const qsizetype held = lines.indexOf(u": Включаем паузу"_s);
    QVERIFY2(held > 0, qPrintable(lines.join(u'\n')));
    QCOMPARE(lines.at(held + 1), u": Останавливаем работу"_s);
    QVERIFY(lines.last().startsWith(u": Работа завершена, лог записан в log-"_s));
    // The window and the log file show the same lines in the same order.
    const QStringList logs = QDir(home.path()).entryList({u"log-*.txt"_s});
    QCOMPARE(logs.size(), 1);
    QFile file(home.path() + u'/' + logs[0]);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(WithoutStamps(LogLines(QString::fromLocal8Bit(file.readAll()))), lines);
}

void TestMainForm::pauseTwiceThenStopWhilePaused() {
    QTemporaryDir home;
    TRecorded rec;
    TMainForm form(Services(home.path(), rec));
    form.show();
    form.KeysMemo->setPlainText(u"Медленно"_s);
    QSignalSpy finished(&form, &TMainForm::RunFinished);
    const double since = TPortalStub::NowMs();
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    WaitForLog(form, u"Загружаем"_s);
    QVERIFY(!form.KeysMemo->isEnabled() && !form.DatePublishedPicker->isEnabled());
    QVERIFY(!form.Label7->isEnabled()); // the phrase list is not swapped during a run
    QVERIFY(!form.SettingsButton->isEnabled());
    QVERIFY(form.IntervalSpinEdit->isEnabled());

    QTest::mouseClick(form.PauseButton, Qt::LeftButton);
    QTRY_COMPARE(Lines(form.LogsMemo).last(), u": Включаем паузу"_s);
    QVERIFY(form.PauseButton->isChecked()); // shown pressed while the run is held
    // The request under way (the result page, then the first notice) ends; the held run makes
    // no other.
    QCOMPARE(m_stub.RequestsSince(since, 2).size(), 2);
    QTest::qWait(1200);
    QCOMPARE(m_stub.RequestsSince(since, 0).size(), 2);
    QCOMPARE(Lines(form.LogsMemo).filter(u"Загружаем"_s).size(), 1);
    QTest::mouseClick(form.PauseButton, Qt::LeftButton);
    // The released run goes on at once: its next lines may follow the note before it is shown.
    QTRY_VERIFY(Lines(form.LogsMemo).indexOf(u": Отключаем паузу, продолжаем работу"_s) >
                Lines(form.LogsMemo).indexOf(u": Включаем паузу"_s));
    QVERIFY(!form.PauseButton->isChecked());

    QTest::mouseClick(form.PauseButton, Qt::LeftButton);
    QVERIFY(form.PauseButton->isChecked());
    QTest::mouseClick(form.StopButton, Qt::LeftButton);
    QVERIFY(!form.PauseButton->isChecked()); // the stop lets the held run go
    QCOMPARE(form.ProgressBar->value(), 0);
    QVERIFY(finished.wait(30000));
    const QStringList lines = Lines(form.LogsMemo);
    QCOMPARE(lines.count(u": Отключаем паузу, продолжаем работу"_s), 1);
    QCOMPARE(lines.count(u": Останавливаем работу"_s), 1);
    QVERIFY(!lines.contains(u": Сбор данных завершен"_s));
    // The end says the run was stopped, right before its summary.
    QCOMPARE(lines.at(lines.size() - 4), u": Работа остановлена"_s);
    QVERIFY(lines.at(lines.size() - 3).startsWith(u": Итог: "_s));
    QVERIFY(lines.last().startsWith(u": Работа завершена, лог записан в log-"_s));
    QVERIFY(rec.Opened.isEmpty());
    QVERIFY(form.KeysMemo->isEnabled() && form.StartButton->isEnabled());
}

void TestMainForm::blankPhraseList() {
    QTemporaryDir home;
    TRecorded rec;
    TMainForm form(Services(home.path(), rec));
    form.show();
    form.KeysMemo->setPlainText(u"  \n\t\n"_s);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QCOMPARE(form.LogsMemo->toPlainText(), u"Внесите фразы в список!\nПример:\nБумага\nВедро"_s);
    QVERIFY(!form.IsRunning());
    QVERIFY(form.KeysMemo->isEnabled() && form.StartButton->isEnabled());
}

void TestMainForm::keysRoundTrip_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<bool>("atStart"); // saved when a run starts, read before the window closes
    const struct {
        const char *Name;
        QByteArray File;
        QString Text;
        QByteArray Saved;
    } files[] = {
        {"UTF-8 with byte-order mark", QByteArray("\xEF\xBB\xBFБумага\r\nВедро\r\n"),
         u"Бумага\nВедро\n"_s, QByteArray("\xEF\xBB\xBFБумага\r\nВедро\r\nКубки")},
        {"no mark: valid UTF-8, lone LF", QByteArray("Бумага\nВедро"), u"Бумага\nВедро"_s,
         QByteArray("Бумага\r\nВедроКубки")},
        {"no mark: Windows-1251, as Notepad saves \"ANSI\"",
         QByteArray("\xC1\xF3\xEC\xE0\xE3\xE0\n\xC2\xE5\xE4\xF0\xEE"), u"Бумага\nВедро"_s,
         QByteArray("\xC1\xF3\xEC\xE0\xE3\xE0\r\n\xC2\xE5\xE4\xF0\xEE\xCA\xF3\xE1\xEA\xE8")},
        {"UTF-16 LE", QByteArray("\xFF\xFE\x11\x04"), u"Б"_s,
         QByteArray("\xFF\xFE\x11\x04\x1A\x04\x43\x04\x31\x04\x3A\x04\x38\x04")},
    };
    for (const auto &f : files) {
        QTest::addRow("%s, at close", f.Name) << f.File << f.Text << f.Saved << false;
        QTest::addRow("%s, at a run's start", f.Name) << f.File << f.Text << f.Saved << true;
    }
}

void TestMainForm::keysRoundTrip() {
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);
    QFETCH(bool, atStart);
    QTemporaryDir home;
    QFile keys(home.path() + u"/keys.txt"_s);
    WriteFile(keys.fileName(), file);
    TRecorded rec;
    {
        // Opened and closed unchanged: the file is not rewritten and keeps its bytes.
        TMainForm form(Services(home.path(), rec));
        form.show();
        form.close();
    }
    QVERIFY(keys.open(QIODevice::ReadOnly));
    QCOMPARE(keys.readAll(), file);
    keys.close();
    {
        TMainForm form(Services(home.path(), rec));
        form.show();
        QCOMPARE(form.KeysMemo->toPlainText(), text);
        form.KeysMemo->moveCursor(QTextCursor::End);
        form.KeysMemo->insertPlainText(u"Кубки"_s);
        if (atStart) {
            // On disk as soon as the run starts: a program that dies during the run keeps them.
            QSignalSpy finished(&form, &TMainForm::RunFinished);
            QTest::mouseClick(form.StartButton, Qt::LeftButton);
            QVERIFY(form.IsRunning());
            QVERIFY(keys.open(QIODevice::ReadOnly));
            QCOMPARE(keys.readAll(), saved);
            keys.close();
            QVERIFY(finished.wait(30000));
        }
        form.close();
    }
    QVERIFY(keys.open(QIODevice::ReadOnly));
    QCOMPARE(keys.readAll(), saved);
    keys.close();

    // A blank list at close leaves the file as it was; Ctrl+Shift+A selects the whole memo.
    TMainForm form(Services(home.path(), rec));
    form.show();
    QTest::keyClick(form.KeysMemo, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(form.KeysMemo->textCursor().selectedText().size(),
             form.KeysMemo->toPlainText().size());
    form.KeysMemo->setPlainText(u" \n "_s);
    form.close();
    QVERIFY(keys.open(QIODevice::ReadOnly));
    QCOMPARE(keys.readAll(), saved);
}

void TestMainForm::commandLine() {
    QTemporaryDir home;
    WriteFile(home.path() + u"/keys.txt"_s, "Бумага");
    TRecorded rec;
    TMainForm form(Services(home.path(), rec, {u"pubdate=05.03.2024"_s, u"interval=-5"_s}));
    QVERIFY(form.StartedFromCommandLine());
    QCOMPARE(form.LogsMemo->toPlainText(),
             u"Установлена дата публикации 05.03.2024\nУстановлен интервал 0"_s);
    QSignalSpy finished(&form, &TMainForm::RunFinished);
    form.show();
    QVERIFY(form.CmdLineAutoStartTimer->isActive());
    QVERIFY(finished.wait(30000));
    QVERIFY(QFileInfo::exists(home.path() + u"/05.03.2024.csv"_s));
    QVERIFY(rec.Opened.isEmpty());
    QVERIFY(
        Lines(form.LogsMemo)
            .contains(u": Программа запущена из командной строки, собранный файл не открываем"_s));
    QVERIFY(!form.CmdLineAutoStartTimer->isActive());
}

void TestMainForm::badCommandLineValue() {
    QTemporaryDir home;
    TRecorded rec;
    TMainForm form(
        Services(home.path(), rec, {u"interval=7"_s, u"pubdate=Today"_s, u"interval=3"_s}));
    QVERIFY(form.StartedFromCommandLine());
    QCOMPARE(rec.Errors.size(), 1);
    QCOMPARE(form.IntervalSpinEdit->value(), 7); // earlier arguments stay, later ones are not read
    QVERIFY(!form.CmdLineAutoStartTimer->isActive());
    form.show();
    QCoreApplication::processEvents();
    QVERIFY(!form.CmdLineAutoStartTimer->isActive()); // nothing else starts a run by itself
    QVERIFY(!form.IsRunning());
}

void TestMainForm::startupChecks_data() {
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<bool>("certificates");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<bool>("quits"); // else the settings dialog opens
    QTest::newRow("inside an archive tool's folder")
        << u"Temp/Rar$EXa1.2"_s << true << u"Вы запустили программу изнутри архива!"_s << true;
    QTest::newRow("temporary folder, any case")
        << u"x/tEMP/y"_s << true << u"Программа запущена из временной папки!"_s << true;
    QTest::newRow("no client certificate")
        << u"app"_s << false << u"Программа не обнаружила необходимые для работы файлы!"_s << false;
    QTest::newRow("rar$ in lower case passes") << u"rar$x"_s << true << QString() << false;
}

void TestMainForm::startupChecks() {
    QFETCH(QString, subfolder);
    QFETCH(bool, certificates);
    QFETCH(QString, firstLine);
    QFETCH(bool, quits);
    QTemporaryDir home;
    const QString folder = home.path() + u'/' + subfolder;
    QVERIFY(QDir().mkpath(folder));
    if (!certificates)
        QVERIFY(QDir::setCurrent(home.path()));
    TRecorded rec;
    TMainForm form(Services(folder, rec));
    form.show();
    QVERIFY(QDir::setCurrent(CertsDir()));
    if (firstLine.isEmpty()) {
        QVERIFY(rec.Boxes.isEmpty());
        QCOMPARE(rec.Quits, 0);
        return;
    }
    QCOMPARE(rec.Boxes.size(), 1);
    QVERIFY2(rec.Boxes[0].startsWith(u"Внимание!|"_s + firstLine + u"\r\n"_s),
             qPrintable(rec.Boxes[0]));
    if (!quits) {
        // No advice about archives: the user picks the files in the settings dialog.
        QVERIFY(!rec.Boxes[0].contains(u"архив"_s));
        QCOMPARE(rec.Quits, 0);
        QVERIFY(form.SettingsDialog() && form.SettingsDialog()->isVisible());
        return;
    }
    QVERIFY(rec.Boxes[0].endsWith(u"выбрав пункт меню \"Извлечь все\""_s));
    QCOMPARE(rec.Quits, 1);
    QVERIFY(form.LogsMemo->toPlainText().isEmpty());
}

void TestMainForm::resizeKeepsAnchors() {
    QTemporaryDir home;
    TRecorded rec;
    TMainForm form(Services(home.path(), rec));
    form.show();
    // The log is the first tab of the tabs that stand where the log's caption and the log were.
    QCOMPARE(form.LogTabs->geometry(), QRect(291, 8, 590, 410));
    QCOMPARE(form.LogTabs->currentWidget(), form.LogsMemo);
    const int logHeight = form.LogsMemo->height();
    form.resize(1000, 600);
    const int dx = 1000 - 889, dy = 600 - 535;
    QCOMPARE(form.Label1->geometry().topLeft(), QPoint(8, 8)); // left, top: stays put
    QCOMPARE(form.KeysMemo->geometry(), QRect(7, 27, 278, 391 + dy));
    QCOMPARE(form.LogTabs->geometry(), QRect(291, 8, 590 + dx, 410 + dy));
    QCOMPARE(form.LogsMemo->size(), QSize(590 + dx, logHeight + dy));
    QCOMPARE(form.StartButton->geometry(), QRect(8, 424 + dy, 205, 46));
    QCOMPARE(form.IncludeFinishedCheckBox->geometry().topLeft(), QPoint(516, 427 + dy));
    QCOMPARE(form.ProgressBar->geometry(), QRect(0, 498 + dy, 1000, 17));
}

void TestMainForm::intervalAppliesFromNextRequest() {
    QTemporaryDir home;
    TRecorded rec;
    TMainForm form(Services(home.path(), rec));
    form.show();
    form.KeysMemo->setPlainText(u"Медленно"_s);
    const double since = TPortalStub::NowMs();
    QSignalSpy finished(&form, &TMainForm::RunFinished);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    WaitForLog(form, u"Загружаем"_s); // the first notice, which takes a second
    form.IntervalSpinEdit->setValue(1);
    QVERIFY(finished.wait(60000));
    const QList<RequestLogLine> log = m_stub.RequestsSince(since, 6);
    QCOMPARE(log.size(), 6); // the result page and five notices
    QVERIFY(log[1].StartMs - log[0].EndMs < 500);
    for (int i = 2; i < 6; ++i)
        QVERIFY2(log[i].StartMs - log[i - 1].EndMs >= 990, qPrintable(QString::number(i)));
}

void TestMainForm::closingDuringRunWaitsForTheEndSteps() {
    QTemporaryDir home;
    TRecorded rec;
    TFormServices services = Services(home.path(), rec);
    QEventLoop loop; // the program's event loop, which the window ends
    services.Quit = [&loop] { loop.quit(); };
    auto *form = new TMainForm(services);
    form->show();
    form->KeysMemo->setPlainText(u"Медленно"_s);
    QTest::mouseClick(form->StartButton, Qt::LeftButton);
    WaitForLog(*form, u"Загружаем"_s);
    QVERIFY(!form->close()); // not yet: the run runs its end steps first
    QVERIFY(!form->isVisible());
    QTimer::singleShot(30000, &loop, [&loop] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);
    QVERIFY(!form->IsRunning());
    QElapsedTimer joined;
    joined.start();
    delete form; // joins the run's thread
    QVERIFY(joined.elapsed() < 2000);

    // The log is complete: it ends with the line that names it, after the stop.
    const QStringList logs = QDir(home.path()).entryList({u"log-*.txt"_s});
    QCOMPARE(logs.size(), 1);
    QFile log(home.path() + u'/' + logs[0]);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u"\r\n"_s);
    QVERIFY(lines.at(lines.size() - 2).endsWith(u": Работа завершена, лог записан в "_s + logs[0]));
    // Closing the window stopped the run, and the log says so.
    QVERIFY2(lines.at(lines.size() - 5).endsWith(u": Работа остановлена"_s),
             qPrintable(lines.join(u'\n')));
    QFile keys(home.path() + u"/keys.txt"_s);
    QVERIFY(keys.open(QIODevice::ReadOnly)); // saved when the window really closed
    QCOMPARE(keys.readAll(), QByteArray("Медленно"));
}

void TestMainForm::folderHeldByAnotherRun() {
    // What a foltrin-cli run in the same folder holds.
    QTemporaryDir home;
    auto other = std::make_unique<TFolderLock>(home.path() + u'/');
    QCOMPARE(other->TryLock(), TFolderLock::Result::Locked);
    TRecorded rec;
    TMainForm form(Services(home.path(), rec));
    form.show();
    form.KeysMemo->setPlainText(u"Бумага"_s);
    QSignalSpy finished(&form, &TMainForm::RunFinished);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QCOMPARE(rec.Boxes.size(), 1);
    QVERIFY2(rec.Boxes[0].startsWith(u"Внимание!|"_s) && rec.Boxes[0].contains(home.path()),
             qPrintable(rec.Boxes[0]));
    QVERIFY(!form.IsRunning());
    QVERIFY(form.KeysMemo->isEnabled() && form.StartButton->isEnabled());
    // Nothing of the run's; the phrase list is saved at every start, whether the run goes or not.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files),
             (QStringList{u"keys.txt"_s, u"settings.ini"_s}));

    // Once the other run has ended, the window starts as usual.
    other.reset();
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QVERIFY(finished.wait(30000));
    QVERIFY(Lines(form.LogsMemo).contains(u": Сбор данных завершен"_s));
    QCOMPARE(rec.Boxes.size(), 1);
}

void TestMainForm::onlyNewSkipsKnownNotices() {
    QTemporaryDir home;
    TRecorded rec;
    TMainForm form(Services(home.path(), rec));
    form.show();
    form.KeysMemo->setPlainText(u"Карточка"_s);
    const QString skipped =
        u": Пропускаем уже собранную заявку: "_s + m_stub.Origin() + Ea44 + u"20"_s;
    // One run; true when it ended and the box, an input of the run, was locked meanwhile.
    const auto run = [&form]() {
        QSignalSpy finished(&form, &TMainForm::RunFinished);
        QTest::mouseClick(form.StartButton, Qt::LeftButton);
        const bool locked = !form.OnlyNewCheckBox->isEnabled();
        const bool ended = finished.wait(30000);
        return locked && ended && form.OnlyNewCheckBox->isEnabled();
    };
    QVERIFY(!form.OnlyNewCheckBox->isChecked());
    form.OnlyNewCheckBox->setChecked(true);
    QVERIFY(run()); // the notice is new: written and recorded
    QVERIFY(!Lines(form.LogsMemo).contains(skipped));
    QVERIFY(run());
    QVERIFY2(Lines(form.LogsMemo).contains(skipped), qPrintable(form.LogsMemo->toPlainText()));
    QCOMPARE(Lines(form.LogsMemo).filter(u"Загружаем"_s).size(), 0);
    // Unticked, the run is as always.
    form.OnlyNewCheckBox->setChecked(false);
    QVERIFY(run());
    QVERIFY(!Lines(form.LogsMemo).contains(skipped));
    QCOMPARE(Lines(form.LogsMemo).filter(u"Загружаем"_s).size(), 1);
}

void TestMainForm::settingsReadAtEveryStart() {
    QTemporaryDir home;
    TRecorded rec;
    TMainForm form(Services(home.path(), rec));
    form.show();
    form.KeysMemo->setPlainText(u"Карточка"_s);
    QSignalSpy finished(&form, &TMainForm::RunFinished);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QVERIFY(finished.wait(30000));
    QVERIFY(Lines(form.LogsMemo).contains(u": Разметка страниц: classic"_s));
    QVERIFY(Lines(form.LogsMemo).contains(u": Сбор данных завершен"_s));

    // Edited while the window is open: the next start uses it.
    QSettings(home.path() + u"/settings.ini"_s, QSettings::IniFormat)
        .setValue(u"portal/layout"_s, u"2026"_s);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QVERIFY(finished.wait(30000));
    QVERIFY2(Lines(form.LogsMemo).contains(u": Разметка страниц: 2026"_s),
             qPrintable(form.LogsMemo->toPlainText()));

    // A portal address taken away: no failed run, the dialog asks for it.
    QSettings(home.path() + u"/settings.ini"_s, QSettings::IniFormat).remove(u"portal/origin"_s);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QVERIFY(!form.IsRunning());
    QCOMPARE(finished.size(), 2);
    QVERIFY(form.SettingsDialog() && form.SettingsDialog()->isVisible());
    QVERIFY(form.SettingsDialog()->ReasonLabel->text().contains(u"Задайте адрес портала"_s));
    QVERIFY(rec.Boxes.isEmpty() && rec.Errors.isEmpty());
}

void TestMainForm::firstStartSetUpInTheDialog() {
    // A first start: no certificates anywhere, no settings.ini.
    QTemporaryDir home, elsewhere;
    const TCurrentFolder current(elsewhere.path());
    TRecorded rec;
    TFormServices services = Services(home.path(), rec);
    QVERIFY(QFile::remove(home.path() + u"/settings.ini"_s));
    TMainForm form(services);
    form.show();
    QCOMPARE(rec.Boxes.size(), 1);
    TSettingsDialog *dialog = form.SettingsDialog();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(dialog->CertificateStatus->text().contains(u"не найдены"_s));

    rec.SettingsFiles = {CertsDir() + u"/01cert.pem"_s, CertsDir() + u"/01key.pem"_s};
    QTest::mouseClick(dialog->CertificateButton, Qt::LeftButton);
    QVERIFY2(dialog->CertificateStatus->text().contains(u"ключ открывается"_s),
             qPrintable(dialog->CertificateStatus->text()));
    dialog->OriginEdit->setText(m_stub.Origin());
    dialog->LayoutEdit->setText(u"classic"_s);
    dialog->CaFileEdit->setText(CertsDir() + u"/ca.pem"_s);
    QTest::mouseClick(dialog->Buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
    QTRY_VERIFY(!form.SettingsDialog());

    // СТАРТ finds the copied pair in the program folder and runs with the saved settings.
    form.KeysMemo->setPlainText(u"Карточка"_s);
    QSignalSpy finished(&form, &TMainForm::RunFinished);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QVERIFY(finished.wait(30000));
    QCOMPARE(form.Certificates().CertFile, home.path() + u"/01cert.pem"_s);
    QVERIFY2(Lines(form.LogsMemo).contains(u": Сбор данных завершен"_s),
             qPrintable(form.LogsMemo->toPlainText()));
    QCOMPARE(rec.Boxes.size(), 1);
    QVERIFY(rec.Errors.isEmpty());
}

void TestMainForm::certificatePairCopiedAndChecked_data() {
    QTest::addColumn<QString>("cert"); // in the test certificates' folder; empty: cancelled
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("passPhrase"); // typed into the dialog first; empty: the default
    QTest::addColumn<QString>("status");     // what the dialog says after the choice
    QTest::newRow("the installation's pair")
        << u"01cert.pem"_s << u"01key.pem"_s << QString() << u"ключ открывается"_s;
    QTest::newRow("wrong pass phrase")
        << u"01cert.pem"_s << u"01key.pem"_s << u"wrong"_s << u"неверная фраза-пароль"_s;
    QTest::newRow("key of another certificate")
        << u"01cert.pem"_s << u"rogue-key.pem"_s << QString() << u"не подходит к сертификату"_s;
    QTest::newRow("key not chosen") << u"01cert.pem"_s << QString() << QString() << u"не найдены"_s;
    QTest::newRow("key file missing")
        << u"01cert.pem"_s << u"no-such-key.pem"_s << QString() << u"Файлы не скопированы"_s;
}

void TestMainForm::certificatePairCopiedAndChecked() {
    QFETCH(QString, cert);
    QFETCH(QString, key);
    QFETCH(QString, passPhrase);
    QFETCH(QString, status);
    QTemporaryDir home, elsewhere;
    const TCurrentFolder current(elsewhere.path());
    TRecorded rec;
    TMainForm form(Services(home.path(), rec));
    form.show();
    TSettingsDialog *dialog = form.SettingsDialog(); // no certificates: it came up by itself
    QVERIFY(dialog);
    dialog->PassPhraseEdit->setText(passPhrase);
    rec.SettingsFiles = {CertsDir() + u'/' + cert};
    if (!key.isEmpty())
        rec.SettingsFiles << CertsDir() + u'/' + key;
    QTest::mouseClick(dialog->CertificateButton, Qt::LeftButton);
    QVERIFY2(dialog->CertificateStatus->text().contains(status),
             qPrintable(dialog->CertificateStatus->text()));
    QVERIFY(!dialog->CertificateStatus->text().contains(u"wrong"_s)); // never the pass phrase

    const QString copiedKey = home.path() + u"/01key.pem"_s;
    const bool copied = QFile::exists(CertsDir() + u'/' + key) && !key.isEmpty();
    QCOMPARE(QFile::exists(copiedKey), copied);
    QCOMPARE(QFile::exists(home.path() + u"/01cert.pem"_s), copied);
    if (!copied)
        return;
    QCOMPARE(ReadAll(home.path() + u"/01cert.pem"_s), ReadAll(CertsDir() + u'/' + cert));
    QCOMPARE(ReadAll(copiedKey), ReadAll(CertsDir() + u'/' + key));
    QCOMPARE(QFile::permissions(copiedKey) & 0x0077, QFileDevice::Permissions()); // owner only
    // The check follows the pass phrase as it is typed.
    dialog->PassPhraseEdit->setText(u"wrong"_s);
    QVERIFY(!dialog->CertificateStatus->text().contains(u"ключ открывается"_s));
}

void TestMainForm::runEnd_data() {
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("passPhrase"); // in settings.ini; empty: the right one
    QTest::addColumn<bool>("stop");          // "стоп" once the first notice loads
    QTest::addColumn<QString>("status");     // how the bottom line starts
    QTest::addColumn<bool>("box");           // a failure box
    QTest::newRow("normal end") << u"Бумага"_s << QString() << false
                                << u"Итог: записано строк 2, загружено заявок 2"_s << false;
    QTest::newRow("stopped") << u"Медленно"_s << QString() << true
                             << u"Работа остановлена. Итог: "_s << false;
    QTest::newRow("failed: wrong pass phrase")
        << u"Бумага"_s << u"wrong"_s << false
        << u"Сбор прерван из-за ошибки. Итог: записано строк 0"_s << true;
}

void TestMainForm::runEnd() {
    QFETCH(QString, phrase);
    QFETCH(QString, passPhrase);
    QFETCH(bool, stop);
    QFETCH(QString, status);
    QFETCH(bool, box);
    QTemporaryDir home;
    TRecorded rec;
    TMainForm form(Services(home.path(), rec));
    if (!passPhrase.isEmpty())
        QSettings(home.path() + u"/settings.ini"_s, QSettings::IniFormat)
            .setValue(u"tls/key_passphrase"_s, passPhrase);
    form.show();
    form.KeysMemo->setPlainText(phrase);
    QSignalSpy finished(&form, &TMainForm::RunFinished);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QVERIFY(form.StatusLabel->text().isEmpty()); // the last run's line goes at the start
    if (stop) {
        WaitForLog(form, u"Загружаем"_s);
        QTest::mouseClick(form.StopButton, Qt::LeftButton);
    }
    QVERIFY(finished.wait(30000));
    const QStringList lines = Lines(form.LogsMemo);
    QVERIFY2(form.StatusLabel->text().startsWith(status), qPrintable(form.StatusLabel->text()));
    // The same summary as the log's, where the run got that far.
    const QStringList summary = lines.filter(QRegularExpression(u"^: Итог: "_s));
    if (!summary.isEmpty())
        QVERIFY(form.StatusLabel->text().endsWith(summary[0].mid(2)));
    QVERIFY(rec.Boxes.isEmpty());
    QCOMPARE(rec.Errors.size(), box ? 1 : 0);
    if (!box)
        return;
    // What happened, where to read more and what to do, without the log's "ERROR_".
    const QString text = rec.Errors[0];
    const QString log = lines.last().mid(lines.last().lastIndexOf(u' ') + 1);
    QVERIFY(log.startsWith(u"log-"_s));
    for (const QString &part :
         {u"неверная фраза-пароль"_s, log, u"«Открыть папку»"_s, u"«Настройки...»"_s})
        QVERIFY2(text.contains(part), qPrintable(part + u" in "_s + text));
    QVERIFY2(!text.contains(u"ERROR"_s) && !text.contains(passPhrase), qPrintable(text));
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
