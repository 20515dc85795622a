#pragma once
#include <cstdint>

namespace kestrin {

enum DownloadState : std::int32_t {
  CheckingFiles = 0,
  Downloading = 1,
  Finished = 2,
  Seeding = 3,
  Allocating = 4,  // libtorrent 2.0 has no allocating state; never produced
  CheckingResumeData = 5,
  Other = 6,
};

// What the progress monitor polls.
struct DownloadStatus {
  std::int32_t state = Other;
  std::int32_t peers = 0;
  float doneRatio = 0.0f;
  std::int64_t totalDone = 0;
  std::int64_t downloadRate = 0;
  std::int64_t uploadRate = 0;
};

}  // namespace kestrin
