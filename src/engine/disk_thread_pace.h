#pragma once
// How many disk threads the download's pace calls for.
#include <chrono>
#include <cstdint>
#include <optional>

namespace kestrin {

// libtorrent's memory-mapped disk I/O hands each block written, read for a peer or
// hashed to a disk thread, and wakes every idle thread for each batch of such jobs. With
// two threads, nearly every block arriving at a line's pace woke both, one of them for
// nothing: in a crowd of 50 players on 10/2 Mbit/s lines, one thread cost each player
// 4 % less CPU in every round, at the same completion times. From a local seeder or web
// seed at hundreds of MB/s, one thread is the limit (1 GiB from a web seed in 1.3 s
// instead of 0.8 s). So the session starts with two threads, as a download from a fast
// source needs them from its first second, and keeps one while the payload has moved
// slowly for a few seconds, which is all a player's line ever does.
class DiskThreadPace {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kFastThreads = 2;  // the session is made with these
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
  int threads_ = kFastThreads;
  std::optional<Clock::time_point> slowSince_;
};

}  // namespace kestrin
