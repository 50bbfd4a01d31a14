// The window's "Заявки" tab over a store on a real PostgreSQL server: the notices every machine
// collected, "hidden" that is one person's own, and a server that stops answering, which the
// window must outlive.
#include "app/mainform.h"
#include "app/noticestab.h"
#include "scraper/store/noticestore.h"
#include "tests/support/pgserver.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QMenu>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
void Touch(const QString &path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// Until the worker has answered what the tab asked of it.
bool Settled(TNoticesTab *tab) {
    return QTest::qWaitFor([tab] { return !tab->Busy(); }, 10000);
}

// The numbers the table shows once the store has answered, in its rows' order.
QStringList Rows(TNoticesTab *tab) {
    TNoticeModel *model = tab->Model();
    if (!Settled(tab))
        return {u"(no answer)"_s};
    while (model->canFetchMore()) {
        model->fetchMore();
        if (!Settled(tab))
            return {u"(no answer)"_s};
    }
    QStringList numbers;
    for (int row = 0; row < model->rowCount(); ++row)
        numbers << model->Value(row, TNoticeModel::Number);
    return numbers;
}

QStringList Shown(TNoticesTab *tab) {
    QStringList numbers = Rows(tab);
    numbers.sort();
    return numbers;
}

void Trigger(QMenu *menu, const QString &text) {
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            action->trigger();
            menu->close();
            return;
        }
    }
    QFAIL(qPrintable(u"no menu item "_s + text));
}

// A run of one machine: its notices recorded in the store at url.
void Collect(const TStoreLocation &location, const QStringList &numbers) {
    TNoticeStore store;
    store.Open(location);
    const QString file = QFileInfo(location.LocalPath).absolutePath() + u"/16.12.2026.csv"_s;
    store.StartRun(u"log-1.txt"_s, file);
    for (const QString &number : numbers) {
        const QString url = u"https://portal.example/n?regNumber="_s + number;
        NoticeRecord row;
        row[NoticeColumn::Number] = number;
        row[NoticeColumn::Title] = u"Бумага А4"_s;
        row[NoticeColumn::Url] = url;
        store.Record(row, url, u"бумага"_s, true, u"log-1.txt"_s, file);
    }
    store.EndRun(file);
}

// A thread of the tab's worker is alive in this process (Qt names the system's thread after it).
bool WorkerThreadAlive() {
    QDirIterator tasks(u"/proc/self/task"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile name(tasks.next() + u"/comm"_s);
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "foltrin-notices")
            return true;
    }
    return false;
}
} // namespace

class TestPgTab : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void teamNoticesWithMarksOfOnesOwn();
    void serverThatGoesAway();
    void serverThatStopsAnswering();

  private:
    // A database of the test's own on the server, the store of the desks made until the test
    // ends (restore); notices go in through location.
    void OwnStore(const QString &name, const QTemporaryDir &home, TStoreLocation &location);
    // A desk: its program folder, the window of person over the team's store.
    std::unique_ptr<TMainForm> Desk(const QTemporaryDir &home, const QString &person);

    TPgServer m_server;
    QTemporaryDir m_cwd;
};

void TestPgTab::initTestCase() {
    QString why;
    QVERIFY2(m_server.Start(&why), qPrintable(why));
    // The certificate pair is found: no settings dialog comes up by itself.
    Touch(m_cwd.path() + u"/01cert.pem"_s);
    Touch(m_cwd.path() + u"/01key.pem"_s);
    QVERIFY(QDir::setCurrent(m_cwd.path()));
    qputenv("FOLTRIN_STORE", m_server.Url().toUtf8());
    qputenv("FOLTRIN_STORE_PASSWORD", m_server.Password().toUtf8());
}

std::unique_ptr<TMainForm> TestPgTab::Desk(const QTemporaryDir &home, const QString &person) {
    QSettings ini(home.path() + u"/settings.ini"_s, QSettings::IniFormat);
    ini.setValue(u"portal/origin"_s, u"https://portal.example"_s);
    ini.setValue(u"store/user"_s, person);
    ini.sync();
    TFormServices s;
    s.ProgramFolder = home.path() + u'/';
    s.MessageBox = [](const QString &, const QString &text) { QFAIL(qPrintable(text)); };
    s.ErrorBox = [](const QString &text) { QFAIL(qPrintable(text)); };
    s.ChooseFile = [] { return QString(); };
    s.OpenFile = [](const QString &) {};
    s.OpenFolder = [](const QString &) {};
    s.ChooseSettingsFile = [](const QString &, const QString &) { return QString(); };
    s.Quit = [] {};
    s.OpenUrl = [](const QUrl &) {};
    s.ChooseExportFile = [](const QString &) { return QString(); };
    auto form = std::make_unique<TMainForm>(s);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qFatal("the window did not come up");
    form->LogTabs->setCurrentWidget(form->NoticesTab);
    return form;
}

void TestPgTab::teamNoticesWithMarksOfOnesOwn() {
    QTemporaryDir night, anna, boris;
    const QString url = m_server.Url();
    Collect({url, m_server.Password(), u"night"_s, night.path() + u"/notices.sqlite"_s},
            {u"1"_s, u"2"_s});
    Collect({url, m_server.Password(), u"anna"_s, anna.path() + u"/notices.sqlite"_s}, {u"3"_s});

    auto annaDesk = Desk(anna, u"anna"_s);
    auto borisDesk = Desk(boris, u"boris"_s);
    TNoticesTab *annaTab = annaDesk->NoticesTab, *borisTab = borisDesk->NoticesTab;
    // Each desk shows what every machine collected, the night's server and the colleague's too.
    QCOMPARE(Shown(annaTab), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    QCOMPARE(Shown(borisTab), (QStringList{u"1"_s, u"2"_s, u"3"_s}));

    // Anna hides a notice: it goes from her list, not from Boris's.
    Trigger(annaTab->ContextMenu(int(Rows(annaTab).indexOf(u"2"_s))), u"Скрыть"_s);
    QCOMPARE(Shown(annaTab), (QStringList{u"1"_s, u"3"_s}));
    borisDesk->LogTabs->setCurrentIndex(0);
    borisDesk->LogTabs->setCurrentWidget(borisTab); // read afresh
    QCOMPARE(Shown(borisTab), (QStringList{u"1"_s, u"2"_s, u"3"_s}));

    // Boris hides another one; Anna, back on her tab, still misses only her own.
    Trigger(borisTab->ContextMenu(int(Rows(borisTab).indexOf(u"3"_s))), u"Скрыть"_s);
    annaDesk->LogTabs->setCurrentIndex(0);
    annaDesk->LogTabs->setCurrentWidget(annaTab);
    QCOMPARE(Shown(annaTab), (QStringList{u"1"_s, u"3"_s}));
    QCOMPARE(Shown(borisTab), (QStringList{u"1"_s, u"2"_s}));

    // A server hands its whole answer over at once: the table takes the first rows only, and
    // says so.
    QStringList many;
    for (int n = 100; n < 100 + TNoticesTab::ServerRows; ++n)
        many << QString::number(n);
    Collect({url, m_server.Password(), u"night"_s, night.path() + u"/notices.sqlite"_s}, many);
    annaDesk->LogTabs->setCurrentIndex(0);
    annaDesk->LogTabs->setCurrentWidget(annaTab);
    QCOMPARE(Rows(annaTab).size(), TNoticesTab::ServerRows);
    QVERIFY2(annaTab->HintLabel->text().contains(u"Показаны первые 2000 заявок"_s),
             qPrintable(annaTab->HintLabel->text()));
}

void TestPgTab::OwnStore(const QString &name, const QTemporaryDir &home, TStoreLocation &location) {
    QString why;
    QVERIFY2(m_server.CreateDatabase(name, &why), qPrintable(why));
    location = {m_server.Url(name), m_server.Password(), u"anna"_s,
                home.path() + u"/notices.sqlite"_s};
    qputenv("FOLTRIN_STORE", location.Url.toUtf8());
}

// A server that goes away (restarted, say) takes the tab's connection with it: the tab says so at
// once and keeps its rows, and the next refresh connects afresh.
void TestPgTab::serverThatGoesAway() {
    QTemporaryDir home;
    TStoreLocation location;
    const auto teamStore =
        qScopeGuard([this] { qputenv("FOLTRIN_STORE", m_server.Url().toUtf8()); });
    OwnStore(u"going"_s, home, location);
    Collect(location, {u"1"_s});
    auto desk = Desk(home, u"anna"_s);
    TNoticesTab *tab = desk->NoticesTab;
    QCOMPARE(Shown(tab), QStringList{u"1"_s});

    m_server.Stop();
    bool resumed = false;
    const auto resume = qScopeGuard([this, &resumed] {
        QString why;
        if (!resumed)
            m_server.Resume(&why);
    });
    tab->Refresh();
    QTRY_VERIFY_WITH_TIMEOUT(tab->HintLabel->text().contains(u"не отвечает"_s), 10000);
    QCOMPARE(tab->Model()->rowCount(), 1);
    QString why;
    resumed = m_server.Resume(&why);
    QVERIFY2(resumed, qPrintable(why));
    Collect(location, {u"2"_s});
    tab->Refresh();
    QCOMPARE(Shown(tab), (QStringList{u"1"_s, u"2"_s}));
    QVERIFY2(!tab->HintLabel->isVisible(), qPrintable(tab->HintLabel->text()));
}

// Every process of the server stopped, its connections kept open, as a machine that hangs: the
// tab's worker waits on it, the window does not. A refresh returns at once, the tab says that the
// server does not answer and keeps its rows; once the server answers again the rows come back.
// The window closes promptly over a worker that still waits.
void TestPgTab::serverThatStopsAnswering() {
    QTemporaryDir home;
    TStoreLocation location;
    const auto teamStore =
        qScopeGuard([this] { qputenv("FOLTRIN_STORE", m_server.Url().toUtf8()); });
    OwnStore(u"stopping"_s, home, location);
    Collect(location, {u"1"_s, u"2"_s});
    auto desk = Desk(home, u"anna"_s);
    TNoticesTab *tab = desk->NoticesTab;
    QCOMPARE(Shown(tab), (QStringList{u"1"_s, u"2"_s}));

    // Whatever fails below, no stopped server outlives the test.
    const auto resume = qScopeGuard([this] { m_server.Signal(SIGCONT); });
    QVERIFY(m_server.Signal(SIGSTOP));
    QElapsedTimer timer;
    timer.start();
    tab->Refresh();
    QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
    bool ticked = false;
    QTimer::singleShot(0, tab, [&ticked] { ticked = true; });
    QVERIFY(QTest::qWaitFor([&ticked] { return ticked; }, 100));
    QTRY_COMPARE_WITH_TIMEOUT(tab->HintLabel->text(), u"Загрузка…"_s, 2000);
    const QString address = u"127.0.0.1:"_s + QString::number(m_server.Port());
    QTRY_VERIFY_WITH_TIMEOUT(tab->HintLabel->text().contains(u"не отвечает"_s), 10000);
    QVERIFY2(tab->HintLabel->text().contains(address), qPrintable(tab->HintLabel->text()));
    QCOMPARE(tab->Model()->rowCount(), 2);

    QVERIFY(m_server.Signal(SIGCONT));
    Collect(location, {u"3"_s});
    tab->Refresh();
    QCOMPARE(Shown(tab), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    QVERIFY2(!tab->HintLabel->text().contains(u"не отвечает"_s),
             qPrintable(tab->HintLabel->text()));

    QVERIFY(m_server.Signal(SIGSTOP));
    tab->Refresh();
    QTRY_VERIFY_WITH_TIMEOUT(tab->HintLabel->text().contains(u"не отвечает"_s), 10000);
    timer.restart();
    desk.reset();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    // Cut short, the statement let the worker's thread end with the tab, the server still
    // stopped: no thread is left behind.
    QTRY_VERIFY_WITH_TIMEOUT(!WorkerThreadAlive(), 2000);
}

QTEST_MAIN(TestPgTab)
#include "tst_pgtab.moc"
