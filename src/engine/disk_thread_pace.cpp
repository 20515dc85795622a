#include "engine/disk_thread_pace.h"

namespace kestrin {

int DiskThreadPace::threadsFor(std::int64_t bytesPerSecond, bool checking, Clock::time_point now) {
  if (checking) {
    slowSince_.reset();
    return threads_;
  }
  if (bytesPerSecond >= kFastBytesPerSecond) {
    slowSince_.reset();
    threads_ = kFastThreads;
    return threads_;
  }
  if (bytesPerSecond >= kFastBytesPerSecond / 2 || threads_ != kFastThreads) {
    slowSince_.reset();  // between the two marks, or already at a line's count: as it is
    return threads_;
  }
  if (!slowSince_) slowSince_ = now;
  if (now - *slowSince_ >= kSlowFor) threads_ = kSlowThreads;
  return threads_;
}

}  // namespace kestrin
