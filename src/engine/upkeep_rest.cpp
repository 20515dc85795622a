#include "engine/upkeep_rest.h"

#include <algorithm>

namespace kestrin {

std::chrono::milliseconds UpkeepRest::after(std::int64_t through, Clock::time_point now) {
  if (!firstLook_) {
    // What is done already (a resumed download) has not moved in this run.
    firstLook_ = lastLook_ = now;
    lastThrough_ = through;
    return kStarting;
  }
  const std::int64_t moved = through - lastThrough_;
  const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - lastLook_);
  lastThrough_ = through;
  lastLook_ = now;
  bytesPerSecond_ = moved > 0 && since.count() > 0 ? moved * 1000000 / since.count() : 0;
  if (moved <= 0 || since.count() <= 0) {
    if (!moved_) return now - *firstLook_ < kStartWatch ? kStarting : kLongest;
    // Nothing new: a stall, the end, or a status the library had not yet brought up to
    // date (it happens at 400 MB/s, and a longest rest then let 66 MiB into the maps).
    // Twice the last rest, so that a fast download is looked at again soon and a stalled
    // one is back at the longest within a few looks.
    lastRest_ = std::min(kLongest, 2 * lastRest_);
    return lastRest_;
  }
  moved_ = true;
  const std::int64_t microseconds = bytesPerLook_ * since.count() / moved;
  lastRest_ = std::clamp(std::chrono::milliseconds(microseconds / 1000), kShortest, kLongest);
  return lastRest_;
}

}  // namespace kestrin
