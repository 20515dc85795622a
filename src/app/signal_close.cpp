#include "app/signal_close.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace kestrin {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe outlives every SignalClose: a handler still running on another thread when
// one is destroyed must never write into a closed (or reused) descriptor.
std::atomic<int> writeEnd{-1};

int readEnd() {
  static const int end = [] {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    writeEnd.store(ends[1]);
    return ends[0];
  }();
  return end;
}

extern "C" void writeSignalNumber(int signal) {
  const int savedErrno = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // A full pipe drops the byte: the signals already queued close the window all the same.
  [[maybe_unused]] const ssize_t written = ::write(writeEnd.load(), &number, 1);
  errno = savedErrno;
}

}  // namespace

SignalClose::SignalClose(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  const int fd = readEnd();
  if (fd < 0) return;  // no pipe: the signals keep their default action
  unsigned char stale[64];
  while (::read(fd, stale, sizeof stale) > 0) {
  }
  notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });

  for (int signal : kSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    // Calls interrupted on other threads (libtorrent's, Qt's, the workers') resume.
    action.sa_flags = SA_RESTART;
    if (::sigaction(signal, &action, &current) == 0) previous_.push_back({signal, current});
  }
}

SignalClose::~SignalClose() {
  for (const Previous& p : previous_) ::sigaction(p.signal, &p.action, nullptr);
}

std::vector<int> SignalClose::handled() const {
  std::vector<int> numbers;
  for (const Previous& p : previous_) numbers.push_back(p.signal);
  return numbers;
}

void SignalClose::drain() {
  unsigned char numbers[16];
  ssize_t n;
  while ((n = ::read(notifier_->socket(), numbers, sizeof numbers)) > 0) {
    for (ssize_t i = 0; i < n; ++i) onSignal_(numbers[i]);
  }
}

}  // namespace kestrin
