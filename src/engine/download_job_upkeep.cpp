// The job's upkeep: on its own thread, a few times a second from start to finish, one
// status serves the memory maps, the web seeds and the snapshot that the window polls.
// The status is the one the library posts when asked (a state update alert), not a read
// that waits for the library's thread: that thread carries the peers, and a job that has
// not changed costs it nothing.
#include <algorithm>
#include <chrono>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_info.hpp>

#include "engine/download_job.h"
#include "engine/session_settings.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWebSeedLookInterval = 1s;  // between looks at the web seeds
// The longest wait between two tries to bring failed web seeds back (unless the
// document's urlseed_wait_retry is longer). Thousands of players at launch each asking
// a failing server every few seconds would be a load of its own.
constexpr int kWebSeedRestoreCapSeconds = 300;
constexpr auto kLongestRest = UpkeepRest::kLongest;
constexpr auto kShortestRest = UpkeepRest::kShortest;
// While the player has paused the job nothing of it moves but what the engine's own calls
// do, and each of those publishes at once (resume also cuts the rest short): a look a
// second is enough.
constexpr auto kPausedRest = std::chrono::milliseconds(1000);
// How long a look waits for the library to post the status it asked for.
constexpr auto kPostedStatusWait = std::chrono::milliseconds(100);
// The snapshot looks at the files (is verified data gone from the disk?) on every second
// reading, about every 300 ms; and on every reading while it shows a file error, or finds
// the job seeding before it is published complete, so that neither change waits. That
// look asks the library for every file's progress and stats the files with verified
// pieces.
constexpr int kFileLookEvery = 2;

std::int64_t ticks(Clock::duration d) { return static_cast<std::int64_t>(d.count()); }

bool checking(const lt::torrent_status& status) {
  return status.state == lt::torrent_status::checking_files ||
         status.state == lt::torrent_status::checking_resume_data;
}

}  // namespace

void DownloadJob::scheduleWebSeedLooks(int waitSeconds) {
  const std::int64_t now = ticks(Clock::now().time_since_epoch());
  webSeedWaitSeconds_.store(waitSeconds);
  nextWebSeedLook_.store(now + ticks(kWebSeedLookInterval));
  nextWebSeedRestore_.store(now + ticks(std::chrono::seconds(waitSeconds)));
  webSeedRestores_.store(0);
}

std::chrono::milliseconds DownloadJob::tend() {
  const std::uint64_t ticket = nextTicket_.fetch_add(1);
  const auto job = live();
  if (!job || !job->handle.is_valid()) return kLongestRest;
  try {
    std::optional<lt::torrent_status> posted = postedStatus(*job);
    // Read it when no answer has come yet at all (a library too busy to post within the
    // wait), and while a check runs: the library posts no news of a check's progress,
    // which the memory maps follow. Also when a fast download's posted status shows
    // nothing new: the library posts a torrent only once it has marked it changed, which
    // at 400 MB/s sometimes lagged for a hundred milliseconds and more, while 60 MiB went
    // into the maps.
    const bool behind = posted && upkeepRest_.fast() && posted->total_done == upkeepRest_.lastThrough();
    if (!posted || checking(*posted) || behind) posted = lastPosted_ = job->handle.status(lt::status_flags_t{});
    const lt::torrent_status& status = *posted;
    const JobSnapshot last = poll();
    const bool lookAtFiles = ++upkeepTicks_ % kFileLookEvery == 0 || last.fileError ||
                             (status.is_seeding && !last.complete);
    publish(ticket, *job, status, lookAtFiles);
    endQuickTicks(status);
    const std::int64_t through = releaseWrittenPages(job->handle, status);
    if (!status.is_seeding && !status.paused) restoreWebSeeds(job->handle);
    const std::chrono::milliseconds rest = upkeepRest_.after(through, Clock::now());
    fitDiskThreads(status);
    // A check reads the disk as fast as it goes from its first moment on.
    if (checking(status)) return kShortestRest;
    return pausedByPlayer(status.flags) ? kPausedRest : rest;
  } catch (const std::exception&) {
    // The torrent left the session meanwhile: nothing to tend.
  }
  return kLongestRest;
}

void DownloadJob::endQuickTicks(const lt::torrent_status& status) {
  // Peers the tracker names are dialled on its answer, with no tick needed: the quick
  // ticks are for a job with nobody but its web seeds. Kept on until the first peer was
  // connected (up to a second on the launch evening's lines), they cost the players of
  // that crowd 4 to 8 % more CPU for the same bytes, in every round.
  const bool underWay = status.num_peers > 0 || status.list_peers > 0 || status.is_seeding ||
                        pausedByPlayer(status.flags);
  if (quickTicksOver_ || !underWay) return;
  quickTicksOver_ = true;
  applyToSession(underWaySettings());
}

void DownloadJob::fitDiskThreads(const lt::torrent_status& status) {
  const int before = diskPace_.threads();
  // The library's rates are averages that it updates once a second; the bytes done
  // between the last two looks show a fast source within a few looks of its first bytes.
  const std::int64_t down = std::max<std::int64_t>(upkeepRest_.bytesPerSecond(), status.download_payload_rate);
  const int wanted = diskPace_.threadsFor(down + status.upload_payload_rate, checking(status), Clock::now());
  if (wanted != before) applyToSession(diskThreadSettings(wanted));
}

void DownloadJob::applyToSession(const lt::settings_pack& pack) {
  std::shared_ptr<lt::session> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = session_.lock();
  }
  if (session) session->apply_settings(pack);
}

std::optional<lt::torrent_status> DownloadJob::postedStatus(const Live& job) {
  std::shared_ptr<AlertRouter> alerts;
  std::shared_ptr<lt::session> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    alerts = alerts_;
    session = session_.lock();
  }
  if (!alerts || !session) return lastPosted_;
  // Written under the router's lock by whichever thread reads the alert; read here once
  // the wait is gone, when no reader can hand it an alert any more.
  std::optional<lt::torrent_status> update;
  {
    AlertWait answered(*alerts, [&update, handle = job.handle](const lt::alert& a) {
      const auto* posted = lt::alert_cast<lt::state_update_alert>(&a);
      if (posted == nullptr) return false;
      for (const lt::torrent_status& status : posted->status)
        if (status.handle == handle) update = status;
      return true;
    });
    try {
      session->post_torrent_updates(lt::status_flags_t{});
    } catch (const std::exception&) {
      return lastPosted_;
    }
    answered.waitFor(kPostedStatusWait);
  }
  if (update) lastPosted_ = std::move(update);
  return lastPosted_;
}

std::int64_t DownloadJob::releaseWrittenPages(const lt::torrent_handle& handle, const lt::torrent_status& status) {
  // A check reads the files through the same maps: while one runs, what it has read so
  // far counts, and a check releases them as it goes too.
  const std::int64_t through =
      checking(status) ? static_cast<std::int64_t>(status.progress_ppm) * payloadSize_ / 1000000 : status.total_done;
  std::int64_t released = bytesAtPageRelease_.load();
  // The mark follows the bytes down: after a check of a lost destination they start again
  // from 0, and the maps must be closed every few MiB of the download again, not only
  // once it passes the old mark.
  if (through < released && bytesAtPageRelease_.compare_exchange_strong(released, through))
    released = through;
  const bool due = through - released >= kMappedBytesKept || (status.is_seeding && released != through);
  if (!due || !bytesAtPageRelease_.compare_exchange_strong(released, through)) return through;
  try {
    // Closes the torrent's files on the disk thread; data not yet on the disk stays in
    // the system's page cache, which writes it back as it always does.
    handle.flush_cache();
  } catch (const std::exception&) {
  }
  return through;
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
