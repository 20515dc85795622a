// The download job: start, pause and resume, status and file queries, and finish with
// the usage report, background seeding and the resume data file.
//
// The engine's own lock guards only its members; every call into the library is made
// on a copy of the handle or session taken under it, so no lock of ours is held while
// the library works, waits or sleeps. libtorrent calls that throw (an invalid handle)
// are caught here.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <optional>
#include <set>
#include <thread>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "engine/download_engine.h"
#include "engine/download_state.h"
#include "engine/resume_data_file.h"
#include "engine/resume_params.h"
#include "engine/web_seed_limit.h"
#include "report/send_usage_report.h"
#include "report/usage_report.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using sp = lt::settings_pack;

// Peers connect to the first free port from 10010 to 10100, on every local address.
constexpr const char* kListenInterfaces = "0.0.0.0:10010,[::]:10010";
constexpr int kListenPortRetries = 90;
// The library opens its sockets on its own thread; how long start waits for the outcome.
constexpr auto kListenWait = 5s;
constexpr auto kResumeAlertWait = 10s;         // each wait for the resume data alert
constexpr int kResumeAlertWaits = 6;           // at most this many waits in all
constexpr auto kRemovalWait = 10s;             // for the torrent to leave the session
constexpr auto kWebSeedLookInterval = 1s;      // between looks at the web seeds
// The longest wait between two tries to bring failed web seeds back (unless the
// document's urlseed_wait_retry is longer). Thousands of players at launch each asking
// a failing server every few seconds would be a load of its own.
constexpr int kWebSeedRestoreCapSeconds = 300;
// The library writes through memory maps of the installer file, and every page written
// counts as the program's resident memory until the map is closed: a whole installer's
// worth by the end. Closing the maps after every few MiB keeps it to about that much.
constexpr std::int64_t kMappedBytesKept = 4 << 20;
// How often the job's upkeep looks at it: at 150 MiB/s, about 7 MiB arrive meanwhile.
constexpr auto kUpkeepPeriod = 50ms;

int limitOrUnlimited(std::int32_t bytesPerSecond) { return std::max<std::int32_t>(bytesPerSecond, 0); }

// True once the session listens on a port of the range. Listening is set up on the
// library's thread: a refusal shows as listen_failed alerts (error category), success as
// open listen sockets.
bool listenOnJobPorts(lt::session& session) {
  sp pack;
  pack.set_str(sp::listen_interfaces, kListenInterfaces);
  pack.set_int(sp::max_retry_port_bind, kListenPortRetries);
  // Beyond the range the library would take any free port; the range is the contract.
  pack.set_bool(sp::listen_system_port_fallback, false);
  session.apply_settings(pack);
  const auto deadline = std::chrono::steady_clock::now() + kListenWait;
  bool refused = false;
  while (true) {
    if (session.is_listening()) return true;
    if (refused || std::chrono::steady_clock::now() >= deadline) return false;
    session.wait_for_alert(std::chrono::milliseconds(50));
    std::vector<lt::alert*> alerts;
    session.pop_alerts(&alerts);
    for (const lt::alert* a : alerts) {
      if (lt::alert_cast<lt::listen_failed_alert>(a) != nullptr) refused = true;
    }
  }
}

bool isPausedFlags(lt::torrent_flags_t flags) {
  return (flags & lt::torrent_flags::paused) && !(flags & lt::torrent_flags::auto_managed);
}

bool handlePaused(const lt::torrent_handle& handle) {
  try {
    return handle.is_valid() && isPausedFlags(handle.flags());
  } catch (const std::exception&) {
    return false;
  }
}

// Removes the torrent, keeping its files, and waits (bounded) until the session reports
// it gone: by then its files are closed, so the installer can be started (Linux refuses
// to run a file that is still open for writing).
void removeJob(lt::session& session, const lt::torrent_handle& handle,
               const lt::info_hash_t& infoHashes) {
  try {
    session.remove_torrent(handle);
  } catch (const std::exception&) {
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kRemovalWait;
  while (std::chrono::steady_clock::now() < deadline) {
    session.wait_for_alert(std::chrono::duration_cast<lt::time_duration>(
        deadline - std::chrono::steady_clock::now()));
    std::vector<lt::alert*> alerts;
    session.pop_alerts(&alerts);
    for (const lt::alert* a : alerts) {
      if (const auto* removed = lt::alert_cast<lt::torrent_removed_alert>(a)) {
        if (removed->info_hashes == infoHashes) return;
      }
    }
  }
}

// The ".exe" extension exactly, from the last dot of the file name.
bool isInstallerName(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot, std::string::npos, ".exe") == 0;
}

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The torrent's files in torrent order, without the library's padding files.
template <typename Visit>
void forEachFile(const lt::torrent_info& torrent, Visit visit) {
  const lt::file_storage& files = torrent.files();
  for (const lt::file_index_t i : files.file_range()) {
    if (files.pad_file_at(i)) continue;
    if (!visit(files, i)) return;
  }
}

// True when data the job has already verified is gone from the disk: a file with
// finished pieces no longer exists, because it or its folder was removed mid-download.
// The library keeps writing to the open, unlinked file and would report the job
// complete with nothing on the disk.
bool verifiedFileMissing(const lt::torrent_handle& handle, const lt::torrent_info* torrent,
                         const std::string& savePath) {
  if (torrent == nullptr || savePath.empty() || !handle.is_valid()) return false;
  std::vector<std::int64_t> progress;
  try {
    handle.file_progress(progress, lt::torrent_handle::piece_granularity);
  } catch (const std::exception&) {
    return false;
  }
  const lt::file_storage& files = torrent->files();
  for (const lt::file_index_t i : files.file_range()) {
    const auto index = static_cast<std::size_t>(static_cast<int>(i));
    if (files.pad_file_at(i) || index >= progress.size() || progress[index] == 0) continue;
    struct stat st {};
    if (::stat(files.file_path(i, savePath).c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
      return true;
  }
  return false;
}

}  // namespace

std::optional<DownloadEngine::LiveJob> DownloadEngine::liveJob() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_) return std::nullopt;
  LiveJob job;
  job.handle = handle_;
  if (addParams_) job.torrent = addParams_->ti;
  job.savePath = savePath_;
  return job;
}

DownloadEngine::JobView DownloadEngine::jobView() const {
  std::lock_guard<std::mutex> lock(mutex_);
  JobView view;
  view.session = session_;
  if (addParams_) view.torrent = addParams_->ti;
  view.handle = handle_;
  view.policy = policy_;
  if (view.torrent && !savePath_.empty()) view.resumePath = resumeDataPath(savePath_, view.torrent->name());
  return view;
}

EngineResult DownloadEngine::runSerially(SerialCall& call, const std::function<EngineResult()>& body) {
  std::unique_lock<std::mutex> lock(callMutex_);
  if (call.running) {
    const std::uint64_t runs = call.runs;
    callEnded_.wait(lock, [&] { return call.runs != runs; });
    return call.result;
  }
  callEnded_.wait(lock, [&] { return !startCall_.running && !finishCall_.running; });
  call.running = true;
  lock.unlock();
  // The bodies catch what libtorrent throws; should anything still escape, the call is
  // ended all the same, so that later calls do not wait for it for ever.
  struct Ending {
    std::unique_lock<std::mutex>& lock;
    SerialCall& call;
    std::condition_variable& ended;
    ~Ending() {
      if (!lock.owns_lock()) lock.lock();
      call.running = false;
      ++call.runs;
      ended.notify_all();
    }
  } ending{lock, call, callEnded_};
  const EngineResult result = body();
  lock.lock();
  call.result = result;
  return result;
}

EngineResult DownloadEngine::start(const std::string& savePath) {
  if (started_.load()) return kEngineOk;
  return runSerially(startCall_, [&] { return startJob(savePath); });
}

EngineResult DownloadEngine::startJob(const std::string& savePath) {
  if (started_.load()) return kEngineOk;
  std::shared_ptr<lt::session> session;
  std::shared_ptr<lt::add_torrent_params> base;
  DownloadPolicy policy;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = session_;
    base = addParams_;
    policy = policy_;
  }
  if (!session || !base || !base->ti) return kEngineListenFailed;

  if (!listenOnJobPorts(*session)) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (session_ == session) session_.reset();
    }
    session.reset();  // the last owner destroys the session here, outside the lock
    return kEngineListenFailed;
  }
  applyRateLimits(*session, policy);
  // A publisher who pays for the web seed by the byte may bound what each player takes
  // from it; the rest then comes from peers. Resolved here, on the start's own thread.
  if (policy.webSeedRate > 0) limitWebSeeds(*session, webSeedAddresses(*base->ti), policy.webSeedRate);

  const std::string resumePath = resumeDataPath(savePath, base->ti->name());
  std::vector<char> resume;
  if (loadResumeData(resumePath, resume) != kEngineOk) resume.clear();

  lt::torrent_handle handle;
  try {
    const lt::add_torrent_params params = resumeParams(*base, savePath, resume);
    downloadedBase_.store(params.total_downloaded);
    uploadedBase_.store(params.total_uploaded);
    webSeedWaitSeconds_.store(std::max(1, session->get_settings().get_int(sp::urlseed_wait_retry)));
    handle = session->add_torrent(params);
    // Added paused; the session's queue starts it once it manages it.
    handle.set_flags(lt::torrent_flags::auto_managed);
  } catch (const std::exception&) {
    // Out of memory, or the library refused the torrent: the job cannot be set up.
    return kEngineOutOfMemory;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handle_ = handle;
    savePath_ = savePath;
  }
  const auto now = std::chrono::steady_clock::now();
  nextWebSeedLook_.store((now + kWebSeedLookInterval).time_since_epoch().count());
  nextWebSeedRestore_.store((now + std::chrono::seconds(webSeedWaitSeconds_.load())).time_since_epoch().count());
  webSeedRestores_.store(0);
  started_.store(true);
  stopped_.store(false);
  upkeep_.start([this] { tendJob(); }, kUpkeepPeriod);
  return kEngineOk;
}

void DownloadEngine::applyRateLimits(lt::session& session, const DownloadPolicy& policy) {
  sp pack;
  pack.set_int(sp::upload_rate_limit, limitOrUnlimited(policy.upRate));
  pack.set_int(sp::download_rate_limit, limitOrUnlimited(policy.downRate));
  session.apply_settings(pack);
}

EngineResult DownloadEngine::pause() {
  const auto job = liveJob();
  if (!job) return kEngineOk;
  const lt::torrent_handle& handle = job->handle;
  if (!handle.is_valid() || handlePaused(handle)) return kEngineOk;
  try {
    handle.unset_flags(lt::torrent_flags::auto_managed);
    handle.pause();
  } catch (const std::exception&) {
  }
  stopped_.store(false);
  return kEngineOk;
}

EngineResult DownloadEngine::resume() {
  const auto job = liveJob();
  if (!job) return kEngineOk;
  const lt::torrent_handle& handle = job->handle;
  if (!handlePaused(handle)) return kEngineOk;
  try {
    // Verified data gone from the disk is looked for again from the files as they are,
    // so that what is missing is downloaded again rather than reported complete.
    if (verifiedFileMissing(handle, job->torrent.get(), job->savePath)) handle.force_recheck();
    // A job stopped by a file error (a full disk, a removed folder) is tried again.
    const lt::torrent_status status = handle.status(lt::status_flags_t{});
    if (status.errc) handle.clear_error();
    // A full disk also puts the torrent in upload mode, in which it never asks for data
    // again (the library itself retries only after ten minutes).
    if (status.flags & lt::torrent_flags::upload_mode)
      handle.unset_flags(lt::torrent_flags::upload_mode);
    // The since-start counters begin again from 0 when the job runs again.
    downloadedBase_.store(status.all_time_download);
    uploadedBase_.store(status.all_time_upload);
    // The session's queue resumes it on its next pass; the library's resume is not used.
    handle.set_flags(lt::torrent_flags::auto_managed);
  } catch (const std::exception&) {
  }
  stopped_.store(false);
  return kEngineOk;
}

bool DownloadEngine::hasFileError() {
  const auto job = liveJob();
  if (!job) return false;
  const lt::torrent_handle& handle = job->handle;
  try {
    if (!handle.is_valid()) return false;
    if (verifiedFileMissing(handle, job->torrent.get(), job->savePath)) return true;
    const lt::torrent_status status = handle.status(lt::status_flags_t{});
    // A write that finds the disk full often leaves no error code: the library only
    // puts the torrent in upload mode, which the engine never asks for itself.
    return static_cast<bool>(status.errc) ||
           (!status.is_seeding && (status.flags & lt::torrent_flags::upload_mode));
  } catch (const std::exception&) {
    return false;
  }
}

bool DownloadEngine::isPaused() {
  const auto job = liveJob();
  if (!job) {
    std::lock_guard<std::mutex> lock(mutex_);
    return pausedAtFinish_;
  }
  return handlePaused(job->handle);
}

bool DownloadEngine::isStarted() { return started_.load(); }

bool DownloadEngine::isComplete() {
  const auto job = liveJob();
  if (!job) {
    std::lock_guard<std::mutex> lock(mutex_);
    return completeAtFinish_;
  }
  if (!initialised_.load() || !started_.load() || !job->handle.is_valid()) return false;
  try {
    if (!job->handle.status(lt::status_flags_t{}).is_seeding) return false;
  } catch (const std::exception&) {
    return false;
  }
  // Not complete while a file of it has vanished from the disk (hasFileError says so).
  return !verifiedFileMissing(job->handle, job->torrent.get(), job->savePath);
}

EngineResult DownloadEngine::getStatus(DownloadStatus& status) {
  const auto job = liveJob();
  if (!job) {
    std::lock_guard<std::mutex> lock(mutex_);
    status = statusAtFinish_;
    return kEngineOk;
  }
  status = DownloadStatus{};
  if (!job->handle.is_valid()) return kEngineOk;
  try {
    status = downloadStatusFor(job->handle.status(lt::status_flags_t{}),
                               job->torrent ? job->torrent->total_size() : 0);
  } catch (const std::exception&) {
  }
  return kEngineOk;
}

std::int64_t DownloadEngine::getTotalSize() {
  const JobView view = jobView();
  return view.torrent ? view.torrent->total_size() : 0;
}

std::string DownloadEngine::installerPath() {
  if (!initialised_.load()) return {};
  const JobView view = jobView();
  if (!view.torrent) return {};
  std::string found;
  forEachFile(*view.torrent, [&](const lt::file_storage& files, lt::file_index_t i) {
    if (!isInstallerName(std::string(files.file_name(i)))) return true;
    found = files.file_path(i);
    return false;
  });
  return found;
}

std::vector<std::string> DownloadEngine::getFileList() {
  if (!initialised_.load()) return {};
  const JobView view = jobView();
  std::vector<std::string> list;
  if (!view.torrent) return list;
  forEachFile(*view.torrent, [&](const lt::file_storage& files, lt::file_index_t i) {
    list.push_back(files.file_path(i));
    return true;
  });
  return list;
}

std::int64_t DownloadEngine::getFileSize(const std::string& path) {
  if (!initialised_.load()) return 0;
  const JobView view = jobView();
  if (!view.torrent) return 0;
  std::int64_t size = 0;
  forEachFile(*view.torrent, [&](const lt::file_storage& files, lt::file_index_t i) {
    if (!equalsIgnoringAsciiCase(files.file_path(i), path)) return true;
    size = files.file_size(i);
    return false;
  });
  return size;
}

lt::torrent_status DownloadEngine::settledStatus(const lt::torrent_handle& handle) const {
  lt::torrent_status status;
  try {
    status = handle.status();
  } catch (const std::exception&) {
    return status;  // no job in the session: the counters stay 0
  }
  status.all_time_download =
      std::max(status.all_time_download, downloadedBase_.load() + status.total_payload_download);
  status.all_time_upload =
      std::max(status.all_time_upload, uploadedBase_.load() + status.total_payload_upload);
  return status;
}

EngineResult DownloadEngine::finish() {
  if (stopped_.load()) return kEngineOk;
  return runSerially(finishCall_, [this] { return finishJob(); });
}

EngineResult DownloadEngine::finishJob() {
  if (stopped_.load()) return kEngineOk;
  const JobView view = jobView();
  if (!view.session || !view.handle.is_valid()) return kEngineOk;

  const bool complete = isComplete();
  if (complete || view.policy.reportNotFinish) {
    // Taken before the background seeding, so its seeding time leaves that period out.
    sendUsageReport(view.policy, usageReportFor(view.policy, settledStatus(view.handle)));
  }
  if (complete) seedInBackground(*view.session, view.policy, view.policy.seedingDuration);
  pause();
  const EngineResult result = complete ? deleteResumeData(view.resumePath)
                                       : saveResumeData(*view.session, view.handle, view.resumePath);

  // The answers the queries keep once the torrent has left the session. Nothing moves
  // any more: no peers, no rates.
  DownloadStatus last;
  getStatus(last);
  last.peers = 0;
  last.downloadRate = 0;
  last.uploadRate = 0;
  const bool paused = isPaused();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    completeAtFinish_ = complete;
    pausedAtFinish_ = paused;
    statusAtFinish_ = last;
    handle_ = lt::torrent_handle();
  }
  upkeep_.stop();
  removeJob(*view.session, view.handle, view.torrent->info_hashes());
  stopped_.store(true);
  return result;
}

void DownloadEngine::seedInBackground(lt::session& session, const DownloadPolicy& policy,
                                      int seconds) {
  sp pack;
  pack.set_int(sp::upload_rate_limit, limitOrUnlimited(policy.upBackground));
  pack.set_int(sp::unchoke_slots_limit,
               policy.maxUploadBackground < 0 ? -1 : policy.maxUploadBackground);
  session.apply_settings(pack);
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

EngineResult DownloadEngine::loadResumeData(const std::string& path,
                                            std::vector<char>& buffer) const {
  return readResumeDataFile(path, buffer) ? kEngineOk : kEngineResumeReadFailed;
}

EngineResult DownloadEngine::saveResumeData(lt::session& session, const lt::torrent_handle& handle,
                                            const std::string& path) {
  try {
    handle.save_resume_data();
  } catch (const std::exception&) {
    return kEngineResumeSaveFailed;
  }
  // Other alerts that arrive first are passed over.
  for (int wait = 0; wait < kResumeAlertWaits; ++wait) {
    if (session.wait_for_alert(kResumeAlertWait) == nullptr) return kEngineResumeSaveFailed;
    std::vector<lt::alert*> alerts;
    session.pop_alerts(&alerts);
    for (const lt::alert* a : alerts) {
      if (lt::alert_cast<lt::save_resume_data_failed_alert>(a) != nullptr)
        return kEngineResumeSaveFailed;
      if (const auto* saved = lt::alert_cast<lt::save_resume_data_alert>(a)) {
        if (path.empty()) return kEngineResumeSaveFailed;
        return replaceResumeDataFile(path, lt::write_resume_data_buf(saved->params))
                   ? kEngineOk
                   : kEngineResumeSaveFailed;
      }
    }
  }
  return kEngineResumeSaveFailed;
}

void DownloadEngine::tendJob() {
  const auto job = liveJob();
  if (!job || !job->handle.is_valid()) return;
  try {
    const lt::torrent_status status = job->handle.status(lt::status_flags_t{});
    releaseWrittenPages(job->handle, status);
    if (!status.is_seeding && !status.paused) restoreWebSeeds(job->handle, job->torrent.get());
  } catch (const std::exception&) {
    // The torrent left the session meanwhile: nothing to tend.
  }
}

void DownloadEngine::releaseWrittenPages(const lt::torrent_handle& handle,
                                         const lt::torrent_status& status) {
  std::int64_t released = bytesAtPageRelease_.load();
  const bool due = status.total_done - released >= kMappedBytesKept ||
                   (status.is_seeding && released != status.total_done);
  if (!due || !bytesAtPageRelease_.compare_exchange_strong(released, status.total_done)) return;
  try {
    // Closes the torrent's files on the disk thread; data not yet on the disk stays in
    // the system's page cache, which writes it back as it always does.
    handle.flush_cache();
  } catch (const std::exception&) {
  }
}

void DownloadEngine::restoreWebSeeds(const lt::torrent_handle& handle,
                                     const lt::torrent_info* torrent) {
  if (torrent == nullptr || torrent->web_seeds().empty() || !handle.is_valid()) return;
  using Clock = std::chrono::steady_clock;
  const auto ticks = [](Clock::duration d) { return static_cast<std::int64_t>(d.count()); };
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
    for (const lt::web_seed_entry& seed : torrent->web_seeds()) {
      if (seed.type != lt::web_seed_entry::url_seed) continue;
      if (listed.count(seed.url) != 0) handle.remove_url_seed(seed.url);
      handle.add_url_seed(seed.url);
    }
  } catch (const std::exception&) {
    // The torrent left the session meanwhile: nothing to bring back.
  }
}

EngineResult DownloadEngine::deleteResumeData(const std::string& path) const {
  if (!path.empty()) removeResumeDataFile(path);
  return kEngineOk;
}

}  // namespace kestrin
