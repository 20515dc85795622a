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
  if (moved <= 0 || since.count() <= 0) {
    const bool starting = !moved_ && now - *firstLook_ < kStartWatch;
    return starting ? kStarting : kLongest;
  }
  moved_ = true;
  const std::int64_t microseconds = bytesPerLook_ * since.count() / moved;
  return std::clamp(std::chrono::milliseconds(microseconds / 1000), kShortest, kLongest);
}

}  // namespace kestrin
