#pragma once
// The texts of the progress display: state names, speed, byte counts, remaining time,
// and one poll's worth of caption, status line and progress position.
#include <cstdint>
#include <string>

#include "engine/download_status.h"

namespace kestrin {

// Display values kept across polls by the update thread (and only by it).
struct ProgressDisplay {
  double rateSample = 0;         // bytes per second, sampled once a second
  double remainingSeconds = -1;  // negative: not known yet
  std::int32_t tickCounter = 0;  // 0 to 9

  std::wstring formatSpeed() const;
  std::wstring formatTime() const;
};

std::wstring formatSize(std::int64_t bytes);
std::wstring formatStateText(const DownloadStatus& status);

// What one poll shows.
struct ProgressView {
  std::wstring caption;
  std::wstring statusLine;
  int position = 0;  // progress bar, 0 to 100
};

// One iteration of the progress monitor: updates `display` (rate sample and estimate on
// ticks 0 and 5) and returns the texts to show. Does not advance the tick counter.
ProgressView pollView(bool paused, const DownloadStatus& status, std::int64_t total,
                      ProgressDisplay& display);

// Advances the tick counter, 0 to 9 then back to 0.
void advanceTick(ProgressDisplay& display);

}  // namespace kestrin
