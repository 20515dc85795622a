#pragma once
// A session bus of the test's own: a dbus-daemon started with --session that listens in a
// temporary folder, and connections to it that Qt knows by a name of the test's choice.
#include <sys/types.h>

#include <QDBusConnection>
#include <QString>
#include <filesystem>

namespace kestrin::test {

class PrivateBus {
 public:
  // Starts the daemon and waits (at most 5 s) for the address it prints; check ok().
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool ok() const { return !address_.isEmpty(); }
  const QString& address() const { return address_; }

  // A new connection to this bus, closed when the bus object goes.
  QDBusConnection connect(const QString& role);

 private:
  std::filesystem::path folder_;
  pid_t daemon_ = -1;
  QString address_;
  QStringList names_;
};

}  // namespace kestrin::test
