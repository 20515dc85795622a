/*
 * Blocks two signals in the calling thread, whose later threads inherit the mask, and lets wait()
 * collect them synchronously from the same set.
 */
#include "common/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace kestrin {

namespace {

sigset_t stopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = stopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool StopSignals::wait(std::chrono::milliseconds period) const {
  const sigset_t set = stopSet();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
  // 1500 ms becomes 1 s and 500,000,000 ns, because tv_nsec must stay below one second.
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((period - seconds).count() * 1000 * 1000)};
  // A timeout and an interruption by another signal both give -1, hence false.
  return sigtimedwait(&set, nullptr, &timeout) > 0;
}

}  // namespace kestrin
