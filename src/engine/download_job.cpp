// The download job: start, pause and resume, the queries on its status, and finish with
// the usage report, background seeding and the resume data file. Its upkeep lives in
// download_job_upkeep.cpp.
#include "engine/download_job.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "engine/alert_router.h"
#include "engine/download_state.h"
#include "engine/job_report.h"
#include "engine/resume_data_file.h"
#include "engine/resume_params.h"
#include "engine/torrent_files.h"
#include "engine/web_seed_limit.h"
#include "report/send_usage_report.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using sp = lt::settings_pack;

// Peers connect to the first free port from 10010 to 10100, on every local address.
constexpr const char* kListenInterfaces = "0.0.0.0:10010,[::]:10010";
constexpr int kListenPortRetries = 90;
// The library opens its sockets on its own thread; how long start waits for the outcome.
constexpr auto kListenWait = 5s;
constexpr auto kListenLook = 50ms;             // how often start looks at the sockets meanwhile
constexpr auto kResumeAlertWait = 10s;         // for the resume data alert
constexpr auto kRemovalWait = 10s;             // for the torrent to leave the session
// How long the job's upkeep rests before its first look.
constexpr auto kUpkeepFirstRest = 50ms;

int limitOrUnlimited(std::int32_t bytesPerSecond) { return std::max<std::int32_t>(bytesPerSecond, 0); }

// True once the session listens on a port of the range. Listening is set up on the
// library's thread: a refusal shows as listen_failed alerts (error category), success as
// open listen sockets.
bool listenOnJobPorts(lt::session& session, AlertRouter& alerts) {
  AlertWait refused(alerts, [](const lt::alert& a) { return lt::alert_cast<lt::listen_failed_alert>(&a) != nullptr; });
  sp pack;
  pack.set_str(sp::listen_interfaces, kListenInterfaces);
  pack.set_int(sp::max_retry_port_bind, kListenPortRetries);
  // Beyond the range the library would take any free port; the range is the contract.
  pack.set_bool(sp::listen_system_port_fallback, false);
  session.apply_settings(pack);
  const auto deadline = std::chrono::steady_clock::now() + kListenWait;
  bool failed = false;
  while (true) {
    if (session.is_listening()) return true;
    if (failed || std::chrono::steady_clock::now() >= deadline) return false;
    failed = refused.waitUntil(std::min(deadline, std::chrono::steady_clock::now() + kListenLook));
  }
}

bool handlePaused(const lt::torrent_handle& handle) {
  try {
    return handle.is_valid() && DownloadJob::pausedByPlayer(handle.flags());
  } catch (const std::exception&) {
    return false;
  }
}

// Removes the torrent, keeping its files, and waits (bounded) until the session reports
// it gone: by then its files are closed, so the installer can be started (Linux refuses
// to run a file that is still open for writing).
void removeFromSession(lt::session& session, AlertRouter& alerts, const lt::torrent_handle& handle,
                       const lt::info_hash_t& infoHashes) {
  AlertWait removed(alerts, [infoHashes](const lt::alert& a) {
    const auto* gone = lt::alert_cast<lt::torrent_removed_alert>(&a);
    return gone != nullptr && gone->info_hashes == infoHashes;
  });
  try {
    session.remove_torrent(handle);
  } catch (const std::exception&) {
    return;
  }
  removed.waitFor(kRemovalWait);
}

EngineResult saveResumeData(AlertRouter& alerts, const lt::torrent_handle& handle, const std::string& path) {
  // The entry is bencoded as it is handed out: the alert is gone once the queue is read
  // again. Alerts of other torrents, or of other kinds, are passed over.
  std::optional<std::vector<char>> entry;
  AlertWait saved(alerts, [&entry, handle](const lt::alert& a) {
    if (const auto* done = lt::alert_cast<lt::save_resume_data_alert>(&a)) {
      if (done->handle != handle) return false;
      entry = lt::write_resume_data_buf(done->params);
      return true;
    }
    const auto* failed = lt::alert_cast<lt::save_resume_data_failed_alert>(&a);
    return failed != nullptr && failed->handle == handle;
  });
  try {
    handle.save_resume_data();
  } catch (const std::exception&) {
    return EngineResult::ResumeSaveFailed;
  }
  if (!saved.waitFor(kResumeAlertWait) || !entry || path.empty()) return EngineResult::ResumeSaveFailed;
  return replaceResumeDataFile(path, *entry) ? EngineResult::Ok : EngineResult::ResumeSaveFailed;
}

EngineResult deleteResumeData(const std::string& path) {
  if (!path.empty()) removeResumeDataFile(path);
  return EngineResult::Ok;
}

}  // namespace

DownloadJob::DownloadJob(std::shared_ptr<const lt::add_torrent_params> base, const DownloadPolicy& policy)
    : base_(std::move(base)), policy_(policy), payloadSize_(payloadSizeOf(*base_->ti)) {
  snapshot_.totalSize = payloadSize_;
}

DownloadJob::~DownloadJob() { upkeep_.stop(); }

JobState DownloadJob::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

lt::torrent_handle DownloadJob::handle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handle_;
}

std::optional<DownloadJob::Live> DownloadJob::live() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Set by start once the torrent is added, cleared by finish before it removes it.
  if (!handle_.is_valid()) return std::nullopt;
  return Live{handle_, savePath_};
}

std::string DownloadJob::resumePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return savePath_.empty() ? std::string() : resumeDataPath(savePath_, torrent().name());
}

// --- the two calls that move the state -------------------------------------------------

std::optional<EngineResult> DownloadJob::waitForRun(std::unique_lock<std::mutex>& lock, Turn& turn) {
  if (state_ != turn.during) return std::nullopt;
  const std::uint64_t ended = turn.ended;
  moved_.wait(lock, [&] { return turn.ended != ended; });
  return turn.result;
}

EngineResult DownloadJob::run(Turn& turn, JobState from, EngineResult ifThrown,
                              const std::function<EngineResult(JobState& next)>& body) {
  // The bodies catch what libtorrent throws; should anything still escape, the run is
  // ended all the same, so that later calls do not wait for it for ever.
  struct Ending {
    DownloadJob& job;
    Turn& turn;
    JobState next;
    EngineResult result;
    ~Ending() {
      std::lock_guard<std::mutex> lock(job.mutex_);
      job.state_ = next;
      turn.result = result;
      ++turn.ended;
      job.moved_.notify_all();
    }
  } ending{*this, turn, from, ifThrown};
  ending.result = body(ending.next);
  return ending.result;
}

EngineResult DownloadJob::start(const std::shared_ptr<lt::session>& session, const std::string& savePath) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (const auto result = waitForRun(lock, startTurn_)) return *result;
    if (state_ == JobState::Failed) return EngineResult::ListenFailed;
    if (state_ != JobState::Idle) return EngineResult::Ok;
    state_ = JobState::Starting;
  }
  return run(startTurn_, JobState::Idle, EngineResult::OutOfMemory, [&](JobState& next) {
    if (!session) return EngineResult::ListenFailed;  // stays Idle
    std::shared_ptr<AlertRouter> alerts = std::make_shared<AlertRouter>(session);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      alerts_ = alerts;
      session_ = session;
    }
    return startRun(*session, *alerts, savePath, next);
  });
}

EngineResult DownloadJob::startRun(lt::session& session, AlertRouter& alerts, const std::string& savePath,
                                   JobState& next) {
  if (!listenOnJobPorts(session, alerts)) {
    next = JobState::Failed;
    return EngineResult::ListenFailed;
  }
  // The web seeds' addresses, resolved here, on the start's own thread.
  const std::vector<lt::address> webSeeds = webSeedAddresses(torrent());
  applyRateLimits(session, webSeeds);
  // A publisher who pays for the web seed by the byte may bound what each player takes
  // from it; the rest then comes from peers.
  if (policy_.webSeedRate > 0) limitWebSeeds(session, webSeeds, policy_.webSeedRate);

  // What lies in the folder beyond a file's end is no part of the torrent.
  cutOversizedFiles(torrent(), savePath);

  std::vector<char> resume;
  if (!readResumeDataFile(resumeDataPath(savePath, torrent().name()), resume)) resume.clear();

  lt::torrent_handle handle;
  int webSeedWait = 0;
  try {
    const lt::add_torrent_params params = resumeParams(*base_, savePath, resume);
    downloadedBase_.store(params.total_downloaded);
    uploadedBase_.store(params.total_uploaded);
    webSeedWait = std::max(1, session.get_settings().get_int(sp::urlseed_wait_retry));
    handle = session.add_torrent(params);
    // Added paused; the session's queue starts it once it manages it.
    handle.set_flags(lt::torrent_flags::auto_managed);
  } catch (const std::exception&) {
    // Out of memory, or the library refused the torrent: the job cannot be set up.
    return EngineResult::OutOfMemory;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handle_ = handle;
    savePath_ = savePath;
  }
  scheduleWebSeedLooks(webSeedWait);
  refresh();
  upkeep_.start([this] { return tend(); }, kUpkeepFirstRest);
  next = JobState::Running;
  return EngineResult::Ok;
}

void DownloadJob::applyRateLimits(lt::session& session, const std::vector<lt::address>& webSeeds) {
  // The upload limit is for the peers: the web seeds leave the class that carries it, and
  // the download limit then binds them and the peers through a class of its own.
  const std::int32_t downRate = limitOrUnlimited(policy_.downRate);
  const bool downloadLimitOnClass = exemptFromUploadLimit(session, webSeeds, downRate);
  sp pack;
  pack.set_int(sp::upload_rate_limit, limitOrUnlimited(policy_.upRate));
  pack.set_int(sp::download_rate_limit, downloadLimitOnClass ? 0 : downRate);
  session.apply_settings(pack);
}

EngineResult DownloadJob::finish(const std::shared_ptr<lt::session>& session) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (const auto result = waitForRun(lock, finishTurn_)) return *result;
    if (state_ != JobState::Running) return EngineResult::Ok;
    state_ = JobState::Finishing;
  }
  return run(finishTurn_, JobState::Running, EngineResult::ResumeSaveFailed, [&](JobState& next) {
    const EngineResult result = session ? finishRun(*session) : EngineResult::Ok;
    next = JobState::Finished;
    return result;
  });
}

EngineResult DownloadJob::finishRun(lt::session& session) {
  const lt::torrent_handle handle = this->handle();
  if (!handle.is_valid()) return EngineResult::Ok;
  const std::string resumeFile = resumePath();
  std::shared_ptr<AlertRouter> alerts;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    alerts = alerts_;
  }

  refresh();  // finish decides on the job as it stands now
  const bool complete = poll().complete;
  if (complete || policy_.reportNotFinish) {
    // Taken before the background seeding, so its seeding time leaves that period out.
    sendUsageReport(reportSettingsFor(policy_), usageReportFor(policy_, settledStatus(handle)));
  }
  if (complete) seedInBackground(session);
  pause();
  const EngineResult result = complete ? deleteResumeData(resumeFile) : saveResumeData(*alerts, handle, resumeFile);

  // The snapshot stays as it stands once the torrent has left the session. Nothing moves
  // any more: no peers, no rates.
  refresh();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot_.complete = complete;
    snapshot_.status.peers = 0;
    snapshot_.status.downloadRate = 0;
    snapshot_.status.uploadRate = 0;
    handle_ = lt::torrent_handle();  // no reading is published from here on
  }
  upkeep_.stop();
  removeFromSession(session, *alerts, handle, torrent().info_hashes());
  return result;
}

void DownloadJob::seedInBackground(lt::session& session) {
  sp pack;
  pack.set_int(sp::upload_rate_limit, limitOrUnlimited(policy_.upBackground));
  pack.set_int(sp::unchoke_slots_limit,
               policy_.maxUploadBackground < 0 ? -1 : policy_.maxUploadBackground);
  session.apply_settings(pack);
  if (policy_.seedingDuration > 0) std::this_thread::sleep_for(std::chrono::seconds(policy_.seedingDuration));
}

lt::torrent_status DownloadJob::settledStatus(const lt::torrent_handle& handle) const {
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

// True when data the job has already verified is gone from the disk: a file with
// finished pieces was removed mid-download, or its folder was. The library keeps writing
// to the open, unlinked file, or to a new one it puts in its place, and would report the
// job complete with the data missing. Once the job holds the installer it verified, a
// file put in its place is no longer a loss: the hand-off starts only the file verified.
bool DownloadJob::verifiedFileMissing(const Live& job) {
  if (job.savePath.empty() || !job.handle.is_valid()) return false;
  std::vector<std::int64_t> progress;
  try {
    job.handle.file_progress(progress, lt::torrent_handle::piece_granularity);
  } catch (const std::exception&) {
    return false;
  }
  const auto look = installerHeld() ? VerifiedFiles::Look::AnyFile : VerifiedFiles::Look::SameFile;
  return verifiedFiles_.anyLost(torrent().files(), progress, job.savePath, look);
}

// --- pause and resume ------------------------------------------------------------------

EngineResult DownloadJob::pause() {
  const auto job = live();
  if (!job) return EngineResult::Ok;
  const lt::torrent_handle& handle = job->handle;
  if (!handle.is_valid() || handlePaused(handle)) return EngineResult::Ok;
  try {
    handle.unset_flags(lt::torrent_flags::auto_managed);
    handle.pause();
  } catch (const std::exception&) {
  }
  refresh();  // paused at once for every later query
  return EngineResult::Ok;
}

EngineResult DownloadJob::resume() {
  const auto job = live();
  if (!job) return EngineResult::Ok;
  const lt::torrent_handle& handle = job->handle;
  if (!handlePaused(handle)) return EngineResult::Ok;
  try {
    // Verified data gone from the disk is looked for again from the files as they are,
    // so that what is missing is downloaded again rather than reported complete.
    if (verifiedFileMissing(*job)) {
      verifiedFiles_.forget();
      handle.force_recheck();
    }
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
  refresh();  // no longer paused, at once, before the session has restarted it
  upkeep_.nudge();  // and looked after again at the upkeep's pace
  return EngineResult::Ok;
}

// --- the snapshot ----------------------------------------------------------------------

bool DownloadJob::pausedByPlayer(lt::torrent_flags_t flags) {
  return (flags & lt::torrent_flags::paused) && !(flags & lt::torrent_flags::auto_managed);
}

bool DownloadJob::installerHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return installer_.has_value();
}

JobSnapshot DownloadJob::poll() const {
  std::lock_guard<std::mutex> lock(mutex_);
  JobSnapshot snapshot;
  static_cast<JobProgress&>(snapshot) = snapshot_;
  snapshot.state = state_;
  return snapshot;
}

void DownloadJob::waitForCompletion(std::chrono::milliseconds longest) const {
  std::unique_lock<std::mutex> lock(mutex_);
  completed_.wait_for(lock, longest, [this] { return snapshot_.complete; });
}

void DownloadJob::refresh() {
  const std::uint64_t ticket = nextTicket_.fetch_add(1);
  const auto job = live();
  if (!job) return;
  try {
    publish(ticket, *job, job->handle.status(lt::status_flags_t{}), true);
  } catch (const std::exception&) {
    // The torrent left the session meanwhile: the snapshot stays.
  }
}

void DownloadJob::publish(std::uint64_t ticket, const Live& job, const lt::torrent_status& status,
                          bool checkFiles) {
  // Looking at the files asks the library for the progress of each and stats those with
  // verified pieces; not every reading needs it.
  const bool missing = checkFiles && verifiedFileMissing(job);
  const DownloadStatus shown = downloadStatusFor(status, payloadSize_);
  // The installer is looked at on the file look that first finds the job complete.
  std::optional<HeldFile> installer;
  if (checkFiles && status.is_seeding && !missing && !installerHeld()) {
    const std::string name = installerPathOf(torrent());
    if (!name.empty()) installer.emplace(job.savePath, name, fileSizeOf(torrent(), name));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Overtaken by a later reading, or the torrent has left the session meanwhile.
  if (ticket <= publishedTicket_ || !handle_.is_valid() || handle_ != job.handle) return;
  publishedTicket_ = ticket;
  if (checkFiles) filesMissing_ = missing;
  snapshot_.status = shown;
  snapshot_.paused = pausedByPlayer(status.flags);
  // Not complete while a file of it has vanished from the disk: that is a file error.
  snapshot_.complete = status.is_seeding && !filesMissing_;
  if (!snapshot_.complete)
    installer_.reset();  // downloaded again, or checked again: looked at afresh
  else if (!installer_ && installer)
    installer_ = std::move(installer);
  snapshot_.installer = installer_ ? installer_->identity() : FileIdentity{};
  // A write that finds the disk full often leaves no error code: the library only puts
  // the torrent in upload mode, which the engine never asks for itself.
  snapshot_.fileError = filesMissing_ || static_cast<bool>(status.errc) ||
                        (!status.is_seeding && (status.flags & lt::torrent_flags::upload_mode));
  if (snapshot_.complete) completed_.notify_all();
}

}  // namespace kestrin
