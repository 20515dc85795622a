// The job's state and status from the library's torrent status.
#include <gtest/gtest.h>

#include "engine/download_state.h"

namespace kestrin {
namespace {

using lt_state = lt::torrent_status::state_t;

// A state without a Windows counterpart has to come out as Other. That holds for
// downloading_metadata too, a real state of the library, so the mapping needs a fallback besides
// its named pairs.
TEST(DownloadState, LibraryStatesMapToTheWindowsStates) {
  const std::pair<lt_state, DownloadState> cases[] = {
      {lt_state::checking_files, CheckingFiles},
      {lt_state::downloading_metadata, Other},
      {lt_state::downloading, Downloading},
      {lt_state::finished, Finished},
      {lt_state::seeding, Seeding},
      {lt_state::checking_resume_data, CheckingResumeData},
      {static_cast<lt_state>(0), Other},
      {static_cast<lt_state>(2), Other},  // the library's old allocating state
  };
  for (const auto& [library, expected] : cases) {
    EXPECT_EQ(downloadStateFor(library), expected) << static_cast<int>(library);
  }
}

TEST(DownloadState, StatusCarriesCountersRatesAndRatio) {
  lt::torrent_status s;
  s.state = lt_state::downloading;
  s.num_peers = 4;
  s.total_done = 3 * 1024 * 1024;
  // Close to 2147483647, the top of a 32-bit signed int, so a rate doubled or scaled on its way
  // would overflow.
  s.download_payload_rate = 2000000000;
  s.upload_payload_rate = 512;
  // The full size is an argument, not read from the status: 3145728 of 4194304 bytes give 0.75.
  const DownloadStatus out = downloadStatusFor(s, 4LL * 1024 * 1024);
  EXPECT_EQ(out.state, Downloading);
  EXPECT_EQ(out.peers, 4);
  EXPECT_EQ(out.totalDone, 3 * 1024 * 1024);
  EXPECT_EQ(out.downloadRate, 2000000000);
  EXPECT_EQ(out.uploadRate, 512);
  EXPECT_FLOAT_EQ(out.doneRatio, 0.75f);
  EXPECT_FLOAT_EQ(downloadStatusFor(s, 0).doneRatio, 0.0f);  // no size: no ratio
}

}  // namespace
}  // namespace kestrin
