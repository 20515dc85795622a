#pragma once
// How long the job's upkeep rests between two looks.
#include <chrono>
#include <cstdint>
#include <optional>

namespace kestrin {

// The next look comes about when `bytesPerLook` more bytes are done, at the pace of the
// last rest, between kShortest and kLongest: a fast download or check is looked at often
// enough to close the memory maps every few MiB, a slow one (a player's line) no more
// often than the snapshot needs.
//
// Before the first bytes arrive the pace is unknown, and a fast source delivers in one
// long rest more than the maps may keep: 1 GiB from a web seed on loopback peaked at
// 210-250 MiB resident, against about 80 MiB otherwise. So the upkeep looks every
// kStarting until bytes move, for at most
// kStartWatch from its first look (a job that finds nobody to download from then rests as
// long as any other). Once bytes have moved, a look that finds nothing new rests twice as
// long as the last, up to kLongest.
class UpkeepRest {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kLongest{150};  // the snapshot stays under 200 ms old
  static constexpr std::chrono::milliseconds kShortest{10};
  static constexpr std::chrono::milliseconds kStarting{20};
  static constexpr Clock::duration kStartWatch = std::chrono::seconds(3);

  explicit UpkeepRest(std::int64_t bytesPerLook) : bytesPerLook_(bytesPerLook) {}

  // The rest after a look that found `through` bytes done (or read by a check) at `now`.
  std::chrono::milliseconds after(std::int64_t through, Clock::time_point now);
  // True while the last looks found bytes arriving fast (a rest under the longest): a look
  // that then finds the same bytes done as the last one should not trust a status that
  // may be behind.
  bool fast() const { return moved_ && lastRest_ < kLongest; }
  std::int64_t lastThrough() const { return lastThrough_; }
  // The bytes a second done between the last two looks (0 before two looks, or when
  // none were done).
  std::int64_t bytesPerSecond() const { return bytesPerSecond_; }

 private:
  const std::int64_t bytesPerLook_;
  std::optional<Clock::time_point> firstLook_;
  bool moved_ = false;  // bytes have moved since the first look
  std::int64_t lastThrough_ = 0;
  Clock::time_point lastLook_{};
  std::chrono::milliseconds lastRest_ = kStarting;  // after bytes moved
  std::int64_t bytesPerSecond_ = 0;
};

}  // namespace kestrin
