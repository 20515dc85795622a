#pragma once
// The one download job: the torrent the engine downloads into the player's folder, its
// handle in the session, the folder, and the upkeep that tends it, moved through one
// JobState (engine/job_state.h). The engine owns the session and lends it to start and
// finish.
//
// Threads: start runs on the start worker, finish on the update worker, pause, resume
// and the queries on the GUI thread and the update worker, the upkeep on a thread of its
// own. `mutex_` guards the state, the handle and the folder and is never held across a
// call into libtorrent: those are made on copies taken under it, and what libtorrent
// throws (an invalid handle) is caught in the job.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/address.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include "engine/alert_router.h"
#include "engine/download_policy.h"
#include "engine/destination_files.h"
#include "engine/disk_thread_pace.h"
#include "engine/verified_files.h"
#include "engine/download_status.h"
#include "engine/engine_result.h"
#include "engine/job_snapshot.h"
#include "engine/job_state.h"
#include "engine/periodic_worker.h"
#include "engine/upkeep_rest.h"

namespace kestrin {

class DownloadJob {
 public:
  // base: the parameters the torrent is added with, its torrent_info loaded; policy: the
  // document's.
  DownloadJob(std::shared_ptr<const lt::add_torrent_params> base, const DownloadPolicy& policy);
  ~DownloadJob();
  DownloadJob(const DownloadJob&) = delete;
  DownloadJob& operator=(const DownloadJob&) = delete;

  // Listens on the job's ports, applies the rate limits, reads the resume file and adds
  // the torrent to session (null: no session, 1). 0, 1 (no free port: the job is Failed
  // and the caller drops the session) or 5 (the library refused the torrent).
  EngineResult start(const std::shared_ptr<lt::session>& session, const std::string& savePath);
  // Always 0; nothing unless the job is Running or Finishing.
  EngineResult pause();
  EngineResult resume();
  // The usage report, the background seeding, the resume file, and the torrent's removal
  // from session. 0 or 6.
  EngineResult finish(const std::shared_ptr<lt::session>& session);

  JobState state() const;
  // The last snapshot published, with the state as it stands: a copy under the lock,
  // nothing asked of the library. Frozen once finish has removed the torrent.
  JobSnapshot poll() const;
  // Returns once a published snapshot is complete, or after `longest`.
  void waitForCompletion(std::chrono::milliseconds longest) const;

  const lt::torrent_info& torrent() const { return *base_->ti; }
  const DownloadPolicy& policy() const { return policy_; }
  // Invalid before Running and once finish has removed the torrent.
  lt::torrent_handle handle() const;

  // Paused by pause (out of the session's queue), not by the queue or an error.
  static bool pausedByPlayer(lt::torrent_flags_t flags);

 private:
  // One of the two calls that move the state: while one runs the job is in `during`; a
  // second call of the same kind waits for it and gives its result.
  struct Turn {
    JobState during;
    std::uint64_t ended = 0;  // how many runs have ended
    EngineResult result = EngineResult::Ok;
  };
  // Under the lock: when the job is in turn.during, waits for that run to end.
  std::optional<EngineResult> waitForRun(std::unique_lock<std::mutex>& lock, Turn& turn);
  // Runs body, the state already set to turn.during; the job then stands where body says
  // (where it stood, `from`, should body throw, with the result ifThrown).
  EngineResult run(Turn& turn, JobState from, EngineResult ifThrown,
                   const std::function<EngineResult(JobState& next)>& body);
  EngineResult startRun(lt::session& session, AlertRouter& alerts, const std::string& savePath,
                        JobState& next);
  EngineResult finishRun(lt::session& session);

  // The handle and folder while the job is Running or Finishing and the torrent is in
  // the session.
  struct Live {
    lt::torrent_handle handle;
    std::string savePath;
  };
  std::optional<Live> live() const;

  // Reads the job afresh and publishes what it finds (refresh); the upkeep publishes from
  // its own read (tend). Each reading takes a ticket before it looks: one that a later
  // ticket's reading has overtaken is dropped, so that a look begun before a pause or
  // resume never hides it.
  void refresh();
  void publish(std::uint64_t ticket, const Live& job, const lt::torrent_status& status, bool checkFiles);
  bool verifiedFileMissing(const Live& job);
  std::string resumePath() const;
  bool installerHeld() const;
  void applyRateLimits(lt::session& session, const std::vector<lt::address>& webSeeds);
  void seedInBackground(lt::session& session);
  // The job's status, with the all-time counters as they stand now.
  lt::torrent_status settledStatus(const lt::torrent_handle& handle) const;

  // The upkeep (download_job_upkeep.cpp), a few times a second from start to finish: the
  // two steps below and the snapshot, on one status the library posts when asked.
  // Returns the rest before the next look: shorter while the bytes move fast, so that the
  // memory maps are closed every few MiB.
  std::chrono::milliseconds tend();
  // The torrent's status as the library last posted it (post_torrent_updates): it names
  // a torrent only when something of it changed since the post before, so the last one
  // stands until then. Empty when no answer came in time and none came before.
  std::optional<lt::torrent_status> postedStatus(const Live& job);
  // The library's memory maps make every page written count as resident memory until
  // the file is closed; closes it after every few MiB done (or read by a check), and once
  // more when complete.
  // Returns the bytes done (or read by a check) that it went by.
  std::int64_t releaseWrittenPages(const lt::torrent_handle& handle, const lt::torrent_status& status);
  // libtorrent 2.0 gives up on a web seed after errors (a 503, a reset): it drops it or
  // never asks it again; with no peers the job would stall for good. While the job is
  // incomplete and no web seed is connected, adds the torrent's web seeds afresh: first
  // after the document's urlseed_wait_retry, then twice as long after each try that did
  // not bring one back, up to a few minutes; payload from a web seed starts over.
  void restoreWebSeeds(const lt::torrent_handle& handle);
  void scheduleWebSeedLooks(int waitSeconds);
  // Once the download is under way, ends the session's quick ticks (underWaySettings).
  void endQuickTicks(const lt::torrent_status& status);
  // Sets the session's disk threads to what the payload's pace calls for (DiskThreadPace).
  void fitDiskThreads(const lt::torrent_status& status);
  // The upkeep's changes to the session's settings (the two steps above).
  void applyToSession(const lt::settings_pack& pack);

  const std::shared_ptr<const lt::add_torrent_params> base_;
  const DownloadPolicy policy_;
  // The files' bytes without the padding: the size the progress is measured against.
  const std::int64_t payloadSize_;

  mutable std::mutex mutex_;  // guards the members down to `installer_`
  std::condition_variable moved_;
  mutable std::condition_variable completed_;  // told when a snapshot is published complete
  JobState state_ = JobState::Idle;
  Turn startTurn_{JobState::Starting};
  Turn finishTurn_{JobState::Finishing};
  lt::torrent_handle handle_;
  std::string savePath_;
  // The one reader of the session's alerts, for every wait of the job (set by start).
  std::shared_ptr<AlertRouter> alerts_;
  std::weak_ptr<lt::session> session_;  // set by start
  JobProgress snapshot_;
  std::uint64_t publishedTicket_ = 0;
  bool filesMissing_ = false;  // the last look at the files (not every reading looks)
  // The installer from the first look that found the job complete; none while it is not.
  std::optional<HeldFile> installer_;

  VerifiedFiles verifiedFiles_;  // guarded by its own lock

  std::atomic<std::uint64_t> nextTicket_{1};
  int upkeepTicks_ = 0;  // the upkeep thread's alone
  bool quickTicksOver_ = false;  // the upkeep thread's alone
  DiskThreadPace diskPace_;      // the upkeep thread's alone
  std::optional<lt::torrent_status> lastPosted_;  // the upkeep thread's alone
  // The library writes through memory maps of the installer file, and every page
  // written counts as the program's resident memory until the map is closed: a whole
  // installer's worth by the end. Closing the maps after every few MiB keeps it to about
  // that much; the upkeep looks about when half of it has arrived.
  static constexpr std::int64_t kMappedBytesKept = 4 << 20;
  UpkeepRest upkeepRest_{kMappedBytesKept / 2};  // the upkeep thread's alone

  std::atomic<std::int64_t> bytesAtPageRelease_{0};
  std::atomic<std::int64_t> nextWebSeedLook_{0};     // steady clock, nanoseconds
  std::atomic<std::int64_t> nextWebSeedRestore_{0};  // steady clock, nanoseconds
  std::atomic<int> webSeedRestores_{0};              // tries since the last payload
  std::atomic<int> webSeedWaitSeconds_{30};          // the document's urlseed_wait_retry
  // The all-time counters as they stood when the job last went from paused to running
  // (at start, the resume file's). libtorrent adds a second's payload to its all-time
  // counters only at its next tick, but counts it at once in its since-start counters,
  // which a pause sets back to 0; the base plus those is the exact figure.
  std::atomic<std::int64_t> downloadedBase_{0};
  std::atomic<std::int64_t> uploadedBase_{0};

  // Last, so that it stops before the rest goes.
  PeriodicWorker upkeep_;
};

}  // namespace kestrin
