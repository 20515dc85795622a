// The engine: its instance, its initialisation from the content server, and the
// operations of the window, each handed to the download job (engine/download_job.cpp).
#include "engine/download_engine.h"

#include <chrono>
#include <new>
#include <thread>
#include <utility>

#include <libtorrent/torrent_info.hpp>

#include "engine/config_document.h"
#include "engine/config_fetch.h"
#include "engine/load_torrent.h"
#include "engine/session_settings.h"
#include "engine/torrent_files.h"

namespace kestrin {

DownloadEngine& DownloadEngine::instance() {
  // Constructed once, even under concurrent first calls, and never destroyed: the
  // session's threads may still run while the process ends.
  static DownloadEngine* const engine = new DownloadEngine();
  return *engine;
}

DownloadEngine::DownloadEngine() : DownloadEngine(FetchLimits{}) {}
DownloadEngine::DownloadEngine(const FetchLimits& fetchLimits) : fetchLimits_(fetchLimits) {}
DownloadEngine::~DownloadEngine() = default;  // the job (and its upkeep) goes before the session

EngineResult DownloadEngine::init(const std::string& host, const std::string& path) {
  if (initialised_.load()) return EngineResult::Ok;

  if (httpLibraryInit() != FetchResult::Ok) {
    httpLibraryRelease();
    return EngineResult::NetworkFailed;
  }
  std::string body;
  FetchResult fetched;
  {
    TransferHandle transfer;
    fetched = fetchConfiguration(body, transfer, host, path, fetchLimits_);
  }
  // After a failed fetch the library stays initialised; a later init skips its
  // global initialisation.
  if (fetched == FetchResult::UnresolvedHost) return EngineResult::NetworkFailed;
  if (fetched != FetchResult::Ok) return EngineResult::ServerFailed;
  httpLibraryRelease();

  ConfigDocument document;
  if (!document.parse(body)) return EngineResult::BadDocument;

  // The session exists only in this function until everything has succeeded; on a
  // failure it is destroyed when `session` goes out of scope, outside any lock.
  std::shared_ptr<lt::session> session;
  try {
    session = createSession(document);
  } catch (...) {
    return EngineResult::OutOfMemory;  // no session could be made
  }

  std::shared_ptr<lt::add_torrent_params> params;
  try {
    params = std::make_shared<lt::add_torrent_params>();
  } catch (const std::bad_alloc&) {
    return EngineResult::OutOfMemory;
  }

  if (const EngineResult loaded = loadTorrent(document.torrentBytes, params->ti); loaded != EngineResult::Ok) {
    return loaded;
  }
  std::unique_ptr<DownloadJob> job;
  try {
    job = std::make_unique<DownloadJob>(std::move(params), document.policy);
  } catch (const std::bad_alloc&) {
    return EngineResult::OutOfMemory;
  }

  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (initialised_.load()) return EngineResult::Ok;  // a concurrent init got there first
    std::swap(session_, session);
    job_ = std::move(job);
    torrentBytes_ = std::move(document.torrentBytes);
    initialised_.store(true);
  }
  return EngineResult::Ok;
}

DownloadJob* DownloadEngine::job() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return job_.get();
}

std::shared_ptr<lt::session> DownloadEngine::session() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_;
}

DownloadPolicy DownloadEngine::policy() const {
  DownloadJob* const job = this->job();
  return job != nullptr ? job->policy() : DownloadPolicy{};
}

lt::torrent_handle DownloadEngine::handle() const {
  DownloadJob* const job = this->job();
  return job != nullptr ? job->handle() : lt::torrent_handle();
}

EngineResult DownloadEngine::start(const std::string& savePath) {
  DownloadJob* const job = this->job();
  if (job == nullptr) return EngineResult::ListenFailed;  // nothing to listen for
  std::shared_ptr<lt::session> session = this->session();
  const EngineResult result = job->start(session, savePath);
  if (job->state() == JobState::Failed) {
    // No port to listen on: the session goes. The last owner destroys it here, outside
    // the lock.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (session_ == session) session_.reset();
    }
    session.reset();
  }
  return result;
}

EngineResult DownloadEngine::finish() {
  DownloadJob* const job = this->job();
  return job != nullptr ? job->finish(session()) : EngineResult::Ok;
}

EngineResult DownloadEngine::pause() {
  DownloadJob* const job = this->job();
  return job != nullptr ? job->pause() : EngineResult::Ok;
}

EngineResult DownloadEngine::resume() {
  DownloadJob* const job = this->job();
  return job != nullptr ? job->resume() : EngineResult::Ok;
}

// The queries of the window read the job's last snapshot: no call into the library.
JobSnapshot DownloadEngine::poll() {
  DownloadJob* const job = this->job();
  return job != nullptr ? job->poll() : JobSnapshot{};
}

void DownloadEngine::waitForCompletion(std::chrono::milliseconds longest) {
  DownloadJob* const job = this->job();
  if (job != nullptr)
    job->waitForCompletion(longest);
  else
    std::this_thread::sleep_for(longest);
}

bool DownloadEngine::isStarted() { return poll().started(); }
bool DownloadEngine::isPaused() { return poll().paused; }
bool DownloadEngine::isComplete() { return poll().complete; }
bool DownloadEngine::hasFileError() { return poll().fileError; }
std::int64_t DownloadEngine::getTotalSize() { return poll().totalSize; }

EngineResult DownloadEngine::getStatus(DownloadStatus& status) {
  status = poll().status;
  return EngineResult::Ok;
}

std::string DownloadEngine::installerPath() {
  DownloadJob* const job = this->job();
  return job != nullptr ? installerPathOf(job->torrent()) : std::string();
}

std::vector<std::string> DownloadEngine::getFileList() {
  DownloadJob* const job = this->job();
  return job != nullptr ? fileListOf(job->torrent()) : std::vector<std::string>();
}

FileList DownloadEngine::fileList() {
  DownloadJob* const job = this->job();
  FileList list;
  if (job == nullptr) return list;
  const lt::torrent_info& torrent = job->torrent();
  for (std::string& path : fileListOf(torrent)) {
    const std::int64_t size = fileSizeOf(torrent, path);
    list.files.push_back({std::move(path), size});
  }
  list.installer = installerPathOf(torrent);
  return list;
}

std::int64_t DownloadEngine::getFileSize(const std::string& path) {
  DownloadJob* const job = this->job();
  return job != nullptr ? fileSizeOf(job->torrent(), path) : 0;
}

}  // namespace kestrin
