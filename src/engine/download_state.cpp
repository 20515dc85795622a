#include "engine/download_state.h"

#include <utility>

namespace kestrin {
namespace {

using lt_state = lt::torrent_status::state_t;

// The library's states and the window's. libtorrent 2.0 no longer allocates files before
// downloading, so `Allocating` (4) is never produced. Queued for checking, downloading
// metadata and anything else is `Other`.
constexpr std::pair<lt_state, DownloadState> kStateTable[] = {
    {lt_state::checking_files, CheckingFiles},
    {lt_state::downloading, Downloading},
    {lt_state::finished, Finished},
    {lt_state::seeding, Seeding},
    {lt_state::checking_resume_data, CheckingResumeData},
};

}  // namespace

DownloadState downloadStateFor(lt::torrent_status::state_t state) {
  for (const auto& [library, ours] : kStateTable) {
    if (library == state) return ours;
  }
  return Other;
}

DownloadStatus downloadStatusFor(const lt::torrent_status& status, std::int64_t totalSize) {
  DownloadStatus out;
  out.state = downloadStateFor(status.state);
  out.peers = status.num_peers;
  out.totalDone = status.total_done;
  out.downloadRate = status.download_payload_rate;
  out.uploadRate = status.upload_payload_rate;
  out.doneRatio =
      totalSize > 0 ? static_cast<float>(static_cast<double>(out.totalDone) / totalSize) : 0.0f;
  return out;
}

}  // namespace kestrin
