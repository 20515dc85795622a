/*
 * Broadcasts progress for the application's launcher icon as D-Bus signals. show() stores the new
 * state and end() hides it for good; both publish through send(), which reads the stored members.
 */
#include "app/launcher_entry.h"

#include <QDBusMessage>
#include <QVariantMap>
#include <algorithm>

namespace kestrin {

namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kPathPrefix = "/com/canonical/unity/launcherentry/";

// An object path element allows only [A-Za-z0-9_].
QString pathElement(const QString& id) {
  QString element = id;
  for (QChar& c : element) {
    const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                         (c >= u'0' && c <= u'9') || c == u'_';
    if (!allowed) c = u'_';
  }
  // A D-Bus path element cannot be empty, so an empty id still gets one character.
  return element.isEmpty() ? QStringLiteral("_") : element;
}

}  // namespace

LauncherEntry::LauncherEntry(QDBusConnection bus, const QString& desktopId)
    : bus_(std::move(bus)),
      appUri_(QStringLiteral("application://%1.desktop").arg(desktopId)),
      path_(QString::fromLatin1(kPathPrefix) + pathElement(desktopId)) {}

void LauncherEntry::show(int percent, bool urgent) {
  if (ended_) return;
  percent = std::clamp(percent, 0, 100);
  // While the entry is visible, a repeated call with the same state causes no bus traffic.
  if (visible_ && percent == percent_ && urgent == urgent_) return;
  percent_ = percent;
  urgent_ = urgent;
  visible_ = true;
  send(true);
}

void LauncherEntry::end() {
  if (ended_) return;
  // Set before the visibility check, so that an end() with nothing shown still blocks later show()
  // calls.
  ended_ = true;
  if (!visible_) return;
  visible_ = false;
  urgent_ = false;
  send(false);
}

void LauncherEntry::send(bool visible) {
  if (!bus_.isConnected()) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(path_, QString::fromLatin1(kInterface), QStringLiteral("Update"));
  QVariantMap properties;
  // Progress is sent as a fraction: 37 percent goes out as 0.37.
  properties.insert(QStringLiteral("progress"), percent_ / 100.0);
  properties.insert(QStringLiteral("progress-visible"), visible);
  properties.insert(QStringLiteral("urgent"), urgent_);
  signal << appUri_ << properties;
  bus_.send(signal);
}

}  // namespace kestrin
