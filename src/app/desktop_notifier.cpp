/*
 * Builds one D-Bus method call to the desktop's notification service per notify() and sends it
 * over the connection given to the constructor.
 */
#include "app/desktop_notifier.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace kestrin {

DesktopNotifier::DesktopNotifier(QDBusConnection bus, const QString& appName,
                                 const QString& desktopId)
    : bus_(std::move(bus)), appName_(appName), desktopId_(desktopId) {}

void DesktopNotifier::notify(const QString& summary, const QString& body) {
  if (!bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), desktopId_);
  constexpr uint kReplacesNothing = 0;
  constexpr int kServerDefaultTimeout = -1;
  // The service reads these eight arguments by position and type, which is why the replaced id is
  // a uint and the timeout an int; the empty list means no action buttons.
  call << appName_ << kReplacesNothing << desktopId_ << summary << body.toHtmlEscaped()
       << QStringList() << hints << kServerDefaultTimeout;
  // Sent without waiting: the call's answer (the notification's id) is not needed.
  bus_.send(call);
}

}  // namespace kestrin
