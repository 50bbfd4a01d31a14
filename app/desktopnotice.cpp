/*
 * Shows a clickable desktop message and turns the click into Clicked. Show chooses the route
 * afresh at each call: the session bus service first, the tray icon otherwise. The service's reply
 * arrives later through the event loop and fills m_id, which the next Show sends back to replace
 * the old message and OnActionInvoked uses to recognise its own clicks.
 */
#include "app/desktopnotice.h"

#include "app/desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace foltrin {

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

TDesktopNotice::TDesktopNotice(QObject *parent) : QObject(parent) {}

TDesktopNotice::~TDesktopNotice() = default;

TDesktopNotice::Way TDesktopNotice::Show(const QString &title, const QString &body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() &&
        bus.interface()->isServiceRegistered(Service).value()) {
        // Subscribed before the first Notify goes out; a failed connect leaves the flag false, so
        // the next Show tries again.
        if (!m_listening)
            m_listening = bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"),
                                      this, SLOT(OnActionInvoked(uint, QString)));
        QDBusMessage call =
            QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
        // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout: the
        // "default" action is a click on the message itself.
        call << QStringLiteral("Фолтрин") << m_id << QStringLiteral("foltrin") << title << body
             << QStringList{QStringLiteral("default"), QStringLiteral("Показать заявки")}
             << QVariantMap{} << qint32(-1);
        // Not waited for: the window goes on, and the id comes when it comes.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher *w) {
                    const QDBusPendingReply<uint> reply = *w;
                    // An error reply keeps the previous id.
                    if (!reply.isError())
                        m_id = reply.value();
                    w->deleteLater();
                });
        return Way::Service;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages())
        return Way::None;
    // Created once and reused, so messageClicked stays connected once and a click emits a single
    // Clicked.
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(ProgramIcon(), this);
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
            m_tray->hide();
            Q_EMIT Clicked();
        });
    }
    // The icon has to be visible before it can show a message; a click hides it again.
    m_tray->show();
    m_tray->showMessage(title, body, ProgramIcon());
    return Way::Tray;
}

// With m_id 7, only id 7 with "default" emits Clicked; id 8 is ignored, and so is everything while
// m_id is 0.
void TDesktopNotice::OnActionInvoked(uint id, const QString &action) {
    // Other programs' messages come through the same signal.
    if (id != 0 && id == m_id && action == u"default")
        Q_EMIT Clicked();
}

} // namespace foltrin
