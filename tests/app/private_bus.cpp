#include "private_bus.h"

#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestrin::test {

namespace {

// Reads one line from `fd`, waiting at most `timeout` in all.
std::string readLine(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char c = 0;
    if (::read(fd, &c, 1) != 1) return {};
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

PrivateBus::PrivateBus() {
  char pattern[] = "/tmp/kestrin-bus.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return;
  folder_ = pattern;

  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return;
  std::string listen = "--address=unix:dir=" + folder_.string();
  std::vector<std::string> args{"dbus-daemon", "--session", "--nofork", "--print-address", listen};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // fork rather than posix_spawn: the daemon is to end with the test process, also when
  // that one crashes, and only the child can ask for that (PR_SET_PDEATHSIG). Between
  // fork and exec only async-signal-safe calls.
  daemon_ = ::fork();
  if (daemon_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(pipe[1], STDOUT_FILENO);
    ::close_range(3, ~0U, 0);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe[1]);
  if (daemon_ > 0) address_ = QString::fromStdString(readLine(pipe[0], std::chrono::seconds(5)));
  ::close(pipe[0]);
}

PrivateBus::~PrivateBus() {
  for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
  if (daemon_ > 0) {
    ::kill(daemon_, SIGTERM);
    int status = 0;
    ::waitpid(daemon_, &status, 0);
  }
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

QDBusConnection PrivateBus::connect(const QString& role) {
  static int serial = 0;
  const QString name = QStringLiteral("kestrin-test-%1-%2").arg(role).arg(++serial);
  names_.push_back(name);
  return QDBusConnection::connectToBus(address_, name);
}

}  // namespace kestrin::test
