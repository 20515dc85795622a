// The engine's instance, its construction and its initialisation from the content
// server. The download job's operations live in download_job.cpp.
#include "engine/download_engine.h"

#include <new>
#include <utility>

#include "engine/config_document.h"
#include "engine/config_fetch.h"
#include "engine/load_torrent.h"
#include "engine/session_settings.h"

namespace kestrin {

DownloadEngine& DownloadEngine::instance() {
  // Constructed once, even under concurrent first calls, and never destroyed: the
  // session's threads may still run while the process ends.
  static DownloadEngine* const engine = new DownloadEngine();
  return *engine;
}

DownloadEngine::DownloadEngine() = default;
DownloadEngine::DownloadEngine(const FetchLimits& fetchLimits) : fetchLimits_(fetchLimits) {}
DownloadEngine::~DownloadEngine() = default;

EngineResult DownloadEngine::init(const std::string& host, const std::string& path) {
  if (initialised_.load()) return kEngineOk;

  if (httpLibraryInit() != kFetchOk) {
    httpLibraryRelease();
    return kEngineNetworkFailed;
  }
  std::string body;
  FetchResult fetched;
  {
    TransferHandle transfer;
    fetched = fetchConfiguration(body, transfer, host, path, fetchLimits_);
  }
  // After a failed fetch the library stays initialised; a later init skips its
  // global initialisation.
  if (fetched == kFetchUnresolvedHost) return kEngineNetworkFailed;
  if (fetched != kFetchOk) return kEngineServerFailed;
  httpLibraryRelease();

  ConfigDocument document;
  if (!document.parse(body)) return kEngineBadDocument;

  // The session exists only in this function until everything has succeeded; on a
  // failure it is destroyed when `session` goes out of scope, outside any lock.
  std::shared_ptr<lt::session> session;
  try {
    session = createSession(document);
  } catch (...) {
    return kEngineOutOfMemory;  // no session could be made
  }

  std::shared_ptr<lt::add_torrent_params> params;
  try {
    params = std::make_shared<lt::add_torrent_params>();
  } catch (const std::bad_alloc&) {
    return kEngineOutOfMemory;
  }

  if (const EngineResult loaded = loadTorrent(document.torrentBytes, params->ti); loaded != kEngineOk) {
    return loaded;
  }

  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (initialised_.load()) return kEngineOk;  // a concurrent init got there first
    std::swap(session_, session);
    addParams_ = std::move(params);
    policy_ = document.policy;
    torrentBytes_ = std::move(document.torrentBytes);
    initialised_.store(true);
  }
  return kEngineOk;
}

DownloadPolicy DownloadEngine::policy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return policy_;
}

std::shared_ptr<lt::session> DownloadEngine::session() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_;
}

lt::torrent_handle DownloadEngine::handle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handle_;
}

}  // namespace kestrin
