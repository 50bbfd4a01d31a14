#pragma once
// TDesktopNotice: a message on the desktop that the user can click, through the desktop's
// notification service (org.freedesktop.Notifications on the session bus, with its "default"
// action), or, where no such service runs, through a tray icon's message.

#include <QObject>
#include <QString>

class QSystemTrayIcon;

namespace foltrin {

class TDesktopNotice : public QObject {
    Q_OBJECT
  public:
    explicit TDesktopNotice(QObject *parent);
    ~TDesktopNotice() override;

    enum class Way { None, Service, Tray };
    // Shows the message; Clicked follows when the user clicks it. Returns how it was shown.
    Way Show(const QString &title, const QString &body);

  Q_SIGNALS:
    void Clicked();

  private Q_SLOTS:
    void OnActionInvoked(uint id, const QString &action);

  private:
    bool m_listening = false; // to the service's ActionInvoked
    uint m_id = 0;            // the service's id of the last message; 0 while it is not known
    QSystemTrayIcon *m_tray = nullptr;
};

} // namespace foltrin
