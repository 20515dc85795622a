#pragma once
// What the window sends on the desktop's bus, as seen from the other side: a listener
// for the dock's progress signals and a notification service that answers Notify.
// Both live on the GUI thread and record while the test processes events.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <vector>

namespace kestrin::test {

// Every com.canonical.Unity.LauncherEntry.Update signal on the bus, in order.
class LauncherRecorder : public QObject {
  Q_OBJECT

 public:
  struct Update {
    QString path;
    QString appUri;
    QVariantMap properties;
    double progress() const { return properties.value(QStringLiteral("progress")).toDouble(); }
    bool visible() const { return properties.value(QStringLiteral("progress-visible")).toBool(); }
  };

  // Listens on `bus` (a connection of its own); check ok().
  explicit LauncherRecorder(QDBusConnection bus);
  bool ok() const { return ok_; }
  const std::vector<Update>& updates() const { return updates_; }
  int markers() const { return markers_; }

 public slots:
  void record(const QDBusMessage& message);

 private:
  bool ok_ = false;
  std::vector<Update> updates_;
  int markers_ = 0;
};

// org.freedesktop.Notifications with a Notify that records its call and answers an id.
class NotificationRecorder : public QDBusVirtualObject {
 public:
  struct Notice {
    QString appName;
    QString icon;
    QString summary;
    QString body;
    QVariantMap hints;
  };

  // Takes the service's name on `bus` (a connection of its own); check ok().
  explicit NotificationRecorder(QDBusConnection bus);
  bool ok() const { return ok_; }
  const std::vector<Notice>& notices() const { return notices_; }
  int markers() const { return markers_; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
  QString introspect(const QString& path) const override;

 private:
  bool ok_ = false;
  std::vector<Notice> notices_;
  int markers_ = 0;
};

// Sends a marker of each kind on `sender` and waits (at most 5 s) until both recorders
// have counted it. A bus delivers one sender's messages in order, so everything `sender`
// sent before has then been recorded. Markers are counted, not recorded.
bool drainBus(QDBusConnection sender, LauncherRecorder& launcher, NotificationRecorder* notices);

}  // namespace kestrin::test
