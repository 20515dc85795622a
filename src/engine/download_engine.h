#pragma once
// The one engine of the process: it owns the BitTorrent session, the one torrent the
// program downloads, and copies of the policy and torrent bytes from the document.
//
// Threads: the window calls it from the GUI thread and from workers. The flags are
// atomics; the owning references sit behind `mutex_`, which is never held across a
// call that can block for long (the fetch, the seeding wait, the resume-data wait).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include "engine/config_fetch.h"
#include "engine/download_policy.h"
#include "engine/download_status.h"
#include "engine/engine_api.h"
#include "engine/periodic_worker.h"

namespace kestrin {

class DownloadEngine : public EngineApi {
 public:
  // The process-wide engine, constructed on first use, exactly once.
  static DownloadEngine& instance();

  DownloadEngine();
  // With other limits for the configuration fetch (tests use a short stall limit).
  explicit DownloadEngine(const FetchLimits& fetchLimits);
  ~DownloadEngine() override;
  DownloadEngine(const DownloadEngine&) = delete;
  DownloadEngine& operator=(const DownloadEngine&) = delete;

  EngineResult init(const std::string& host, const std::string& path) override;
  EngineResult start(const std::string& savePath) override;
  EngineResult pause() override;
  EngineResult resume() override;
  bool isPaused() override;
  bool isStarted() override;
  bool isComplete() override;
  EngineResult getStatus(DownloadStatus& status) override;
  std::int64_t getTotalSize() override;
  std::string installerPath() override;
  std::vector<std::string> getFileList() override;
  std::int64_t getFileSize(const std::string& path) override;
  EngineResult finish() override;
  bool hasFileError() override;

  // A copy of the policy taken from the document (default before init).
  DownloadPolicy policy() const;
  // The session, for tests and the report; empty before init or after it was destroyed.
  std::shared_ptr<lt::session> session() const;
  // The job's torrent handle; invalid before start and after finish.
  lt::torrent_handle handle() const;

 private:
  const FetchLimits fetchLimits_;

  std::atomic<bool> initialised_{false};
  std::atomic<bool> stopped_{true};
  std::atomic<bool> started_{false};

  mutable std::mutex mutex_;  // guards the members below
  std::shared_ptr<lt::session> session_;
  std::shared_ptr<lt::add_torrent_params> addParams_;
  lt::torrent_handle handle_;
  DownloadPolicy policy_;
  std::string torrentBytes_;

  // The download job (download_job.cpp).
  struct JobView {  // what an operation needs, copied under mutex_
    std::shared_ptr<lt::session> session;
    std::shared_ptr<const lt::torrent_info> torrent;
    lt::torrent_handle handle;
    DownloadPolicy policy;
    std::string resumePath;
  };
  JobView jobView() const;
  struct LiveJob {  // the job's handle, torrent and folder, copied under mutex_
    lt::torrent_handle handle;
    std::shared_ptr<const lt::torrent_info> torrent;
    std::string savePath;
  };
  // The job as it stands; empty once finish has run (the answers kept at finish stand
  // in for it then).
  std::optional<LiveJob> liveJob() const;
  void applyRateLimits(lt::session& session, const DownloadPolicy& policy);
  void seedInBackground(lt::session& session, const DownloadPolicy& policy, int seconds);
  EngineResult loadResumeData(const std::string& path, std::vector<char>& buffer) const;
  EngineResult saveResumeData(lt::session& session, const lt::torrent_handle& handle,
                              const std::string& path);
  EngineResult deleteResumeData(const std::string& path) const;
  // The job's upkeep, on a thread of its own from start to finish, every few dozen ms
  // (tendJob): the two steps below, on one status read.
  void tendJob();
  // The library's memory maps make every page written count as resident memory until
  // the file is closed; closes it after every few MiB done, and once more when complete.
  void releaseWrittenPages(const lt::torrent_handle& handle, const lt::torrent_status& status);
  std::atomic<std::int64_t> bytesAtPageRelease_{0};
  // libtorrent 2.0 gives up on a web seed after errors (a 503, a reset): it drops it or
  // never asks it again; with no peers the job would stall for good. While the job is
  // incomplete and no web seed is connected, adds the torrent's web seeds afresh: first
  // after the document's urlseed_wait_retry, then twice as long after each try that did
  // not bring one back, up to a few minutes; payload from a web seed starts over.
  void restoreWebSeeds(const lt::torrent_handle& handle, const lt::torrent_info* torrent);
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
  // The job's status, with the all-time counters as they stand now.
  lt::torrent_status settledStatus(const lt::torrent_handle& handle) const;

  // start and finish run one at a time. A call made while the same call runs waits for
  // it and returns its result; one made while the other runs waits, then runs.
  struct SerialCall {
    bool running = false;
    std::uint64_t runs = 0;  // how many have ended
    EngineResult result = kEngineOk;
  };
  EngineResult runSerially(SerialCall& call, const std::function<EngineResult()>& body);
  EngineResult startJob(const std::string& savePath);
  EngineResult finishJob();
  std::mutex callMutex_;  // guards the two records; never held while a call runs
  std::condition_variable callEnded_;
  SerialCall startCall_;
  SerialCall finishCall_;

  // Under mutex_: the folder given to start, and the answers kept once finish has
  // removed the torrent from the session.
  std::string savePath_;
  bool finished_ = false;
  bool completeAtFinish_ = false;
  bool pausedAtFinish_ = false;
  DownloadStatus statusAtFinish_;

  // Last, so that it stops before the session and the rest go.
  PeriodicWorker upkeep_;
};

}  // namespace kestrin
