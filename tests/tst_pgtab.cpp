// The window's "Заявки" tab over a store on a real PostgreSQL server: the notices every machine
// collected, and "hidden" that is one person's own.
#include "app/mainform.h"
#include "app/noticestab.h"
#include "scraper/store/noticestore.h"
#include "tests/support/pgserver.h"

#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
void Touch(const QString &path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// The numbers the table shows, in its rows' order.
QStringList Rows(TNoticesTab *tab) {
    TNoticeModel *model = tab->Model();
    while (model->canFetchMore())
        model->fetchMore();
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
} // namespace

class TestPgTab : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void teamNoticesWithMarksOfOnesOwn();

  private:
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
    while (annaTab->Model()->canFetchMore())
        annaTab->Model()->fetchMore();
    QCOMPARE(annaTab->Model()->rowCount(), TNoticesTab::ServerRows);
    QVERIFY2(annaTab->HintLabel->text().contains(u"Показаны первые 2000 заявок"_s),
             qPrintable(annaTab->HintLabel->text()));
}

QTEST_MAIN(TestPgTab)
#include "tst_pgtab.moc"
