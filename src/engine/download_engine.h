#pragma once
// The one engine of the process: it owns the BitTorrent session and, once initialised,
// the download job (engine/download_job.h) with the torrent and policy of the document.
//
// Threads: the window calls it from the GUI thread and from workers. The session, the
// job and the torrent bytes sit behind `mutex_`, which is never held across a call that
// can block for long (the fetch, the job's start and finish). The job, once made, lives
// as long as the engine.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "engine/config_fetch.h"
#include "engine/download_job.h"
#include "engine/download_policy.h"
#include "engine/download_status.h"
#include "engine/engine_api.h"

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
  EngineResult finish() override;
  JobSnapshot poll() override;
  void waitForCompletion(std::chrono::milliseconds longest) override;
  FileList fileList() override;

  // The engine's single-answer queries, each one field of `poll` or of the torrent's
  // files; the workflow reads `poll` and `fileList` instead.
  bool isPaused();
  bool isStarted();
  bool isComplete();
  EngineResult getStatus(DownloadStatus& status);
  std::int64_t getTotalSize();
  std::string installerPath();
  std::vector<std::string> getFileList();
  std::int64_t getFileSize(const std::string& path);
  bool hasFileError();

  // A copy of the policy taken from the document (default before init).
  DownloadPolicy policy() const;
  // The session, for tests; empty before init or after it was destroyed.
  std::shared_ptr<lt::session> session() const;
  // The job's torrent handle; invalid before start and after finish.
  lt::torrent_handle handle() const;

 private:
  // The job, or null before init has succeeded.
  DownloadJob* job() const;

  const FetchLimits fetchLimits_;

  std::atomic<bool> initialised_{false};
  mutable std::mutex mutex_;  // guards the members below
  std::shared_ptr<lt::session> session_;
  std::unique_ptr<DownloadJob> job_;  // set once by init, never replaced
  std::string torrentBytes_;
};

}  // namespace kestrin
