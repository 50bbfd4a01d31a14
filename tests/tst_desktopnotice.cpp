// The window's message when a run ends with new notices, through a session bus of the test's own
// (a real dbus-daemon) where the test plays the desktop's notification service.
#include "app/mainform.h"
#include "app/noticestab.h"
#include "tests/support/logtext.h"
#include "tests/support/noticestore.h"
#include "tests/support/portalstub.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace foltrin;
using namespace foltrin::test;
using namespace Qt::StringLiterals;

namespace {
const QString Ea44 = u"/epz/order/notice/ea44/view/common-info.html?regNumber="_s;
const QString BusPath = u"/org/freedesktop/Notifications"_s;
const QString BusInterface = u"org.freedesktop.Notifications"_s;
} // namespace

// org.freedesktop.Notifications as a desktop offers it, recording every message.
class TNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Message {
        uint Id;
        QString Summary, Body;
        QStringList Actions;
    };
    QList<Message> Messages;

  public Q_SLOTS:
    uint Notify(const QString &, uint replacesId, const QString &, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &, int) {
        const uint id = replacesId ? replacesId : ++m_lastId;
        Messages.append({id, summary, body, actions});
        return id;
    }
    QStringList GetCapabilities() { return {u"actions"_s, u"body"_s}; }

  private:
    uint m_lastId = 0;
};

class TestDesktopNotice : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void newNoticesNotifyAndTheClickShowsThem();
    void tabOverAStoreThroughARun_data();
    void tabOverAStoreThroughARun();

  private:
    TFormServices Services(const QString &home) const;
    // The window's message of the run that just ended, clicked as the desktop does.
    bool ClickLastMessage();
    QProcess m_bus;
    TNotifications m_service;
    TPortalStub m_stub;
};

void TestDesktopNotice::initTestCase() {
    QVERIFY(QDir::setCurrent(CertsDir()));
    m_bus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
    QVERIFY(m_bus.waitForStarted(5000));
    QElapsedTimer clock;
    clock.start();
    while (!m_bus.canReadLine() && clock.elapsed() < 10000)
        m_bus.waitForReadyRead(500);
    const QByteArray address = m_bus.readLine().trimmed();
    QVERIFY2(!address.isEmpty(), m_bus.readAllStandardError().constData());
    // Before the window's first use of the session bus: it is this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QDBusConnection owner =
        QDBusConnection::connectToBus(QString::fromLatin1(address), u"service"_s);
    QVERIFY(owner.isConnected());
    QVERIFY(owner.registerObject(BusPath, &m_service, QDBusConnection::ExportAllSlots));
    QVERIFY(owner.registerService(BusInterface));

    for (int i = 1; i <= 2; ++i) {
        m_stub.AddResult(u"Бумага"_s, Ea44 + QString::number(i));
        m_stub.AddNotice(Ea44 + QString::number(i), Fixture(u"card.html"_s));
    }
    m_stub.AddResult(u"Карточка"_s, Ea44 + u"20"_s);
    m_stub.AddNotice(Ea44 + u"20"_s, Fixture(u"card.html"_s));
    QVERIFY(m_stub.Start());
}

void TestDesktopNotice::cleanupTestCase() {
    QDBusConnection::disconnectFromBus(u"service"_s);
    m_bus.terminate();
    m_bus.waitForFinished(5000);
}

TFormServices TestDesktopNotice::Services(const QString &home) const {
    TFormServices s;
    s.ProgramFolder = home + u'/';
    s.MessageBox = [](const QString &, const QString &) {};
    s.ErrorBox = [](const QString &text) { QFAIL(qPrintable(text)); };
    s.OpenFile = [](const QString &) {};
    const TSettings settings = StandInSettings(m_stub.Origin());
    QSettings ini(home + u"/settings.ini"_s, QSettings::IniFormat);
    ini.setValue(u"portal/origin"_s, settings.PortalOrigin);
    ini.setValue(u"portal/layout"_s, settings.Layout);
    ini.setValue(u"tls/ca_file"_s, settings.CaFile);
    ini.sync();
    return s;
}

bool TestDesktopNotice::ClickLastMessage() {
    if (m_service.Messages.isEmpty())
        return false;
    QDBusMessage click = QDBusMessage::createSignal(BusPath, BusInterface, u"ActionInvoked"_s);
    click << m_service.Messages.last().Id << u"default"_s;
    return QDBusConnection(u"service"_s).send(click);
}

// Two runs with new notices give a message each, a run with nothing new none; a click on the
// message shows the "Заявки" tab with the new notices of that run only.
void TestDesktopNotice::newNoticesNotifyAndTheClickShowsThem() {
    QTemporaryDir home;
    TMainForm form(Services(home.path()));
    form.show();
    const auto run = [&form](const QString &phrases) {
        form.KeysMemo->setPlainText(phrases);
        QSignalSpy finished(&form, &TMainForm::RunFinished);
        QTest::mouseClick(form.StartButton, Qt::LeftButton);
        return finished.wait(30000);
    };

    QVERIFY(run(u"Бумага"_s));
    QTRY_COMPARE_WITH_TIMEOUT(m_service.Messages.size(), 1, 5000);
    QCOMPARE(m_service.Messages[0].Summary, u"Фолтрин: новых заявок 2"_s);
    QVERIFY(m_service.Messages[0].Actions.contains(u"default"_s));
    QVERIFY(run(u"Карточка"_s));
    QTRY_COMPARE_WITH_TIMEOUT(m_service.Messages.size(), 2, 5000);
    QCOMPARE(m_service.Messages[1].Summary, u"Фолтрин: новых заявок 1"_s);
    QVERIFY(run(u"Бумага"_s)); // nothing new
    QTest::qWait(500);
    QCOMPARE(m_service.Messages.size(), 2);

    form.LogTabs->setCurrentWidget(form.LogsMemo);
    QVERIFY(ClickLastMessage());
    QTRY_VERIFY_WITH_TIMEOUT(form.LogTabs->currentWidget() == form.NoticesTab, 5000);
    TNoticeModel *model = form.NoticesTab->Model();
    QTRY_COMPARE(model->rowCount(), 1);
    QCOMPARE(model->Value(0, TNoticeModel::Phrase), u"Карточка"_s);
    // A filter the user changes shows every run's notices again.
    form.NoticesTab->ShowHiddenCheckBox->setChecked(true);
    QTRY_COMPARE(model->rowCount(), 3);
}

void TestDesktopNotice::tabOverAStoreThroughARun_data() {
    QTest::addColumn<bool>("inView"); // the "Заявки" tab during the run
    QTest::newRow("tab in view") << true;
    QTest::newRow("tab hidden") << false;
}

// A store that earlier runs wrote is open in the "Заявки" tab when a run starts: the run's own
// connection to it leaves the tab's alone, so the tab reads the store again at the run's end (in
// view) and on the click on the message (hidden), and shows the run's new notices.
void TestDesktopNotice::tabOverAStoreThroughARun() {
    QFETCH(bool, inView);
    QTemporaryDir home;
    const QString yesterday = SeenAt(QDateTime::currentDateTime().addDays(-1));
    QList<TStoredNotice> earlier{SampleNotice(u"0373100000126000001"_s, u"Картон"_s, u"ГБУ"_s),
                                 SampleNotice(u"0373100000126000002"_s, u"Скрепки"_s, u"МБОУ"_s)};
    for (TStoredNotice &notice : earlier) {
        notice.FirstSeen = yesterday;
        notice.Phrases = u"Картон"_s;
    }
    QVERIFY(FillNoticeStore(home.filePath(u"notices.sqlite"_s), earlier));
    TMainForm form(Services(home.path()));
    form.show();
    TNoticeModel *model = form.NoticesTab->Model();
    form.LogTabs->setCurrentWidget(form.NoticesTab);
    QTRY_COMPARE(model->rowCount(), 2);
    if (!inView)
        form.LogTabs->setCurrentWidget(form.LogsMemo);

    const qsizetype messages = m_service.Messages.size();
    form.KeysMemo->setPlainText(u"Бумага"_s);
    QSignalSpy finished(&form, &TMainForm::RunFinished);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QVERIFY(finished.wait(30000));
    // In view, the tab has read the store again: the earlier notices and the run's two.
    QTRY_COMPARE(model->rowCount(), inView ? 4 : 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_service.Messages.size(), messages + 1, 5000);
    QCOMPARE(m_service.Messages.last().Summary, u"Фолтрин: новых заявок 2"_s);

    QVERIFY(ClickLastMessage());
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, 5000);
    QCOMPARE(form.LogTabs->currentWidget(), form.NoticesTab);
    for (int row = 0; row < 2; ++row)
        QCOMPARE(model->Value(row, TNoticeModel::Phrase), u"Бумага"_s);
}

QTEST_MAIN(TestDesktopNotice)
#include "tst_desktopnotice.moc"
