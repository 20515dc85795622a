/*
 * Takes in D-Bus messages as the far side of the window's connection and turns them into plain
 * records that tests can read. Incoming signals reach `record` and incoming calls reach
 * `handleMessage`; both set messages named "marker" apart by counting them, and store the rest in
 * arrival order. `drainBus` sends such markers and processes events until the counts rise, so
 * tests call it before they read the records.
 */
#include "bus_recorders.h"

#include <QDBusArgument>
#include <QDBusMetaType>

#include "app_fixture.h"

namespace kestrin::test {

namespace {

const QString kLauncherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kMarker = QStringLiteral("marker");

// An a{sv} argument as Qt hands it over (a QDBusArgument) or already demarshalled.
QVariantMap toMap(const QVariant& value) {
  // A map still in wire form must be demarshalled here: `toMap` on a variant holding a
  // QDBusArgument would give an empty map.
  if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value);
  return value.toMap();
}

}  // namespace

LauncherRecorder::LauncherRecorder(QDBusConnection bus) {
  // The empty service and path match any sender and any object path, so `record` keeps the path
  // for the tests to compare.
  ok_ = bus.isConnected() &&
        bus.connect(QString(), QString(), kLauncherInterface, QStringLiteral("Update"), this,
                    SLOT(record(QDBusMessage)));
}

void LauncherRecorder::record(const QDBusMessage& message) {
  const QList<QVariant> args = message.arguments();
  Update update;
  update.path = message.path();
  if (args.size() > 0) update.appUri = args[0].toString();
  if (update.appUri == kMarker) {
    ++markers_;
    return;
  }
  if (args.size() > 1) update.properties = toMap(args[1]);
  updates_.push_back(update);
}

NotificationRecorder::NotificationRecorder(QDBusConnection bus) {
  // The object is registered before the name is claimed, so whoever finds the service by name also
  // finds its object.
  ok_ = bus.isConnected() && bus.registerVirtualObject(kNotificationsPath, this) &&
        bus.registerService(kNotifications);
}

bool NotificationRecorder::handleMessage(const QDBusMessage& message,
                                         const QDBusConnection& connection) {
  if (message.interface() != kNotifications || message.member() != QStringLiteral("Notify")) {
    return false;
  }
  const QList<QVariant> args = message.arguments();
  // Notify carries eight arguments; the replaced id (1), the actions (5) and the timeout (7) are
  // not recorded.
  if (args.size() != 8) return false;
  if (args[0].toString() == kMarker) {
    ++markers_;
  } else {
    notices_.push_back({args[0].toString(), args[2].toString(), args[3].toString(),
                        args[4].toString(), toMap(args[6])});
  }
  // Counted after this call was stored, so ids start at 1 and rise: two notices and one marker
  // give 3. Zero is not a valid notification id.
  const uint id = static_cast<uint>(notices_.size() + markers_);
  QDBusConnection(connection).send(message.createReply(QVariant::fromValue(id)));
  return true;
}

QString NotificationRecorder::introspect(const QString&) const { return {}; }

bool drainBus(QDBusConnection sender, LauncherRecorder& launcher, NotificationRecorder* notices) {
  const int signalsBefore = launcher.markers();
  const int callsBefore = notices != nullptr ? notices->markers() : 0;
  sender.send(QDBusMessage::createSignal(QStringLiteral("/marker"), kLauncherInterface,
                                         QStringLiteral("Update"))
              << kMarker << QVariantMap());
  if (notices != nullptr) {
    QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                       kNotifications, QStringLiteral("Notify"));
    call << kMarker << 0u << QString() << kMarker << QString() << QStringList() << QVariantMap()
         << -1;
    sender.send(call);
  }
  return waitUntil(
      [&] {
        return launcher.markers() > signalsBefore && (notices == nullptr || notices->markers() > callsBefore);
      },
      5000);
}

}  // namespace kestrin::test
