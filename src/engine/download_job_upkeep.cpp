// The job's upkeep: on its own thread, every few dozen ms from start to finish, one
// status read serves the memory maps, the web seeds and the snapshot that the window
// polls.
#include <algorithm>
#include <chrono>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_info.hpp>

#include "engine/download_job.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWebSeedLookInterval = 1s;  // between looks at the web seeds
// The longest wait between two tries to bring failed web seeds back (unless the
// document's urlseed_wait_retry is longer). Thousands of players at launch each asking
// a failing server every few seconds would be a load of its own.
constexpr int kWebSeedRestoreCapSeconds = 300;
// The library writes through memory maps of the installer file, and every page written
// counts as the program's resident memory until the map is closed: a whole installer's
// worth by the end. Closing the maps after every few MiB keeps it to about that much.
constexpr std::int64_t kMappedBytesKept = 4 << 20;
// The snapshot looks at the files (is verified data gone from the disk?) on every fourth
// reading, every 200 ms as the window polls; and on every reading while it shows a file
// error, or finds the job seeding before it is published complete, so that neither
// change waits. That look asks the library for every file's progress and stats the files
// with verified pieces.
constexpr int kFileLookEvery = 4;

std::int64_t ticks(Clock::duration d) { return static_cast<std::int64_t>(d.count()); }

}  // namespace

void DownloadJob::scheduleWebSeedLooks(int waitSeconds) {
  const std::int64_t now = ticks(Clock::now().time_since_epoch());
  webSeedWaitSeconds_.store(waitSeconds);
  nextWebSeedLook_.store(now + ticks(kWebSeedLookInterval));
  nextWebSeedRestore_.store(now + ticks(std::chrono::seconds(waitSeconds)));
  webSeedRestores_.store(0);
}

void DownloadJob::tend() {
  const std::uint64_t ticket = nextTicket_.fetch_add(1);
  const auto job = live();
  if (!job || !job->handle.is_valid()) return;
  try {
    const lt::torrent_status status = job->handle.status(lt::status_flags_t{});
    const JobSnapshot last = poll();
    const bool lookAtFiles = ++upkeepTicks_ % kFileLookEvery == 0 || last.fileError ||
                             (status.is_seeding && !last.complete);
    publish(ticket, *job, status, lookAtFiles);
    releaseWrittenPages(job->handle, status);
    if (!status.is_seeding && !status.paused) restoreWebSeeds(job->handle);
  } catch (const std::exception&) {
    // The torrent left the session meanwhile: nothing to tend.
  }
}

void DownloadJob::releaseWrittenPages(const lt::torrent_handle& handle, const lt::torrent_status& status) {
  // A check reads the files through the same maps: while one runs, what it has read so
  // far counts, and a check releases them as it goes too.
  const bool checking = status.state == lt::torrent_status::checking_files ||
                        status.state == lt::torrent_status::checking_resume_data;
  const std::int64_t through =
      checking ? static_cast<std::int64_t>(status.progress_ppm) * payloadSize_ / 1000000 : status.total_done;
  std::int64_t released = bytesAtPageRelease_.load();
  // The mark follows the bytes down: after a check of a lost destination they start again
  // from 0, and the maps must be closed every few MiB of the download again, not only
  // once it passes the old mark.
  if (through < released && bytesAtPageRelease_.compare_exchange_strong(released, through))
    released = through;
  const bool due = through - released >= kMappedBytesKept || (status.is_seeding && released != through);
  if (!due || !bytesAtPageRelease_.compare_exchange_strong(released, through)) return;
  try {
    // Closes the torrent's files on the disk thread; data not yet on the disk stays in
    // the system's page cache, which writes it back as it always does.
    handle.flush_cache();
  } catch (const std::exception&) {
  }
}

void DownloadJob::restoreWebSeeds(const lt::torrent_handle& handle) {
  const lt::torrent_info& info = torrent();
  if (info.web_seeds().empty() || !handle.is_valid()) return;
  const std::int64_t now = ticks(Clock::now().time_since_epoch());
  // Only the upkeep thread looks, so no other caller can take the turn meanwhile.
  if (now < nextWebSeedLook_.load()) return;
  nextWebSeedLook_.store(now + ticks(kWebSeedLookInterval));
  try {
    // A web seed at work has a connection. Without one, the library has either dropped
    // the seed or keeps it listed without ever asking it again.
    std::vector<lt::peer_info> peers;
    handle.get_peer_info(peers);
    bool connected = false;
    for (const lt::peer_info& peer : peers) {
      if (!(peer.connection_type & lt::peer_info::web_seed)) continue;
      connected = true;
      if (peer.total_download > 0) webSeedRestores_.store(0);  // it delivers: start over
    }
    if (connected || now < nextWebSeedRestore_.load()) return;

    // Add the seeds afresh, then wait twice as long as last time before the next try.
    // The library reads a 503's Retry-After for its own retry, which it then never makes
    // for a seed it has given up on, and does not pass the header on; so the document's
    // urlseed_wait_retry is the first step.
    const int tries = webSeedRestores_.fetch_add(1) + 1;
    const int base = webSeedWaitSeconds_.load();
    const int cap = std::max(base, kWebSeedRestoreCapSeconds);
    const int wait = tries >= 16 ? cap : static_cast<int>(std::min<std::int64_t>(std::int64_t{base} << tries, cap));
    nextWebSeedRestore_.store(now + ticks(std::chrono::seconds(wait)));
    const std::set<std::string> listed = handle.url_seeds();
    for (const lt::web_seed_entry& seed : info.web_seeds()) {
      if (seed.type != lt::web_seed_entry::url_seed) continue;
      if (listed.count(seed.url) != 0) handle.remove_url_seed(seed.url);
      handle.add_url_seed(seed.url);
    }
  } catch (const std::exception&) {
    // The torrent left the session meanwhile: nothing to bring back.
  }
}

}  // namespace kestrin
