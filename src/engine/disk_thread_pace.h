#pragma once
// How many disk threads the download's pace calls for.
#include <chrono>
#include <cstdint>
#include <optional>

namespace kestrin {

// libtorrent's memory-mapped disk I/O hands each block written, read for a peer or
// hashed to a disk thread, and wakes every idle thread of the pool for each batch of
// such jobs. At a line's pace that is a wake-up or two for every block, and the work each
// one does is a copy of 16 KiB. With no disk thread at all the library does that work on
// its network thread as the blocks come: in a crowd of 50 players on 10/2 Mbit/s lines,
// each player spent 9-12 % less CPU than with one thread, in every round. From a local
// seeder or web seed at hundreds of MB/s the network thread is then the limit, and two
// threads (one more for hashing) carry it.
//
// So the session starts with none, goes to two at the first look that finds the payload
// moving fast, and to one after it has moved slowly for a few seconds. Never back to
// none: libtorrent runs the jobs of a pool without threads from its queue without that
// queue's lock, which a thread still finishing its last jobs takes. Going up is safe: the
// library changes its thread count on the network thread, the one that runs the jobs
// while there are no threads.
class DiskThreadPace {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kStartThreads = 0;  // the session is made with these
  static constexpr int kFastThreads = 2;
  static constexpr int kSlowThreads = 1;
  // Down and up together: two threads at once from this pace on...
  static constexpr std::int64_t kFastBytesPerSecond = std::int64_t{32} << 20;
  // ...one after the payload has moved at under half of it for this long.
  static constexpr Clock::duration kSlowFor = std::chrono::seconds(3);

  // The threads wanted after a look that found the payload moving at `bytesPerSecond`.
  // A check of the files keeps the threads that it started with.
  int threadsFor(std::int64_t bytesPerSecond, bool checking, Clock::time_point now);
  int threads() const { return threads_; }

 private:
  int threads_ = kStartThreads;
  std::optional<Clock::time_point> slowSince_;
};

}  // namespace kestrin
