#pragma once
// Desktop notifications through the org.freedesktop.Notifications service.
#include <QDBusConnection>
#include <QString>

namespace kestrin {

class DesktopNotifier {
 public:
  // `appName`: the name the service shows; `desktopId`: the desktop file's name without
  // ".desktop", also the icon's name. Nothing is sent while `bus` is not connected.
  DesktopNotifier(QDBusConnection bus, const QString& appName, const QString& desktopId);

  // GUI thread. Asks the service for one notification and does not wait for its answer:
  // without a service the bus answers with an error that nobody waits for.
  // `body` is plain text; it is escaped for the services that read markup in it.
  void notify(const QString& summary, const QString& body);

 private:
  QDBusConnection bus_;
  QString appName_;
  QString desktopId_;
};

}  // namespace kestrin
