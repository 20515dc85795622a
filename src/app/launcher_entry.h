#pragma once
// The download's progress on the desktop's dock or task bar: the Unity launcher entry
// protocol (the com.canonical.Unity.LauncherEntry signal), which Plasma's task manager,
// Dash to Dock and Plank show on the program's icon.
#include <QDBusConnection>
#include <QString>

namespace kestrin {

class LauncherEntry {
 public:
  // `desktopId`: the name of the program's desktop file without ".desktop". Nothing is
  // sent while `bus` is not connected.
  LauncherEntry(QDBusConnection bus, const QString& desktopId);
  LauncherEntry(const LauncherEntry&) = delete;
  LauncherEntry& operator=(const LauncherEntry&) = delete;

  // GUI thread. Shows `percent` (0 to 100) on the icon; `urgent` asks for the player's
  // attention. A signal goes out only when the shown percent, the urgency or the
  // visibility changes. Ignored after end().
  void show(int percent, bool urgent);
  // GUI thread. Hides the progress once for good: one last signal if any was shown.
  void end();

 private:
  void send(bool visible);

  QDBusConnection bus_;
  QString appUri_;
  QString path_;
  bool visible_ = false;
  bool ended_ = false;
  int percent_ = -1;
  bool urgent_ = false;
};

}  // namespace kestrin
