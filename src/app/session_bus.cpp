#include "app/session_bus.h"

#include <QDBusMessage>

namespace kestrin {

void settleBus(const QDBusConnection& bus, int timeoutMs) {
  if (!bus.isConnected()) return;
  const QDBusMessage ping = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
  // QDBus::Block: no events are processed meanwhile, so nothing else of the window runs.
  QDBusConnection(bus).call(ping, QDBus::Block, timeoutMs);
}

}  // namespace kestrin
