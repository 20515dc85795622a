// Placeholder bodies for the download job's operations, so that the engine links.
// The download job replaces this file.
#include "engine/download_engine.h"

namespace kestrin {

EngineResult DownloadEngine::start(const std::string&) { return kEngineListenFailed; }
EngineResult DownloadEngine::pause() { return kEngineOk; }
EngineResult DownloadEngine::resume() { return kEngineOk; }
bool DownloadEngine::isPaused() { return false; }
bool DownloadEngine::isStarted() { return started_.load(); }
bool DownloadEngine::isComplete() { return false; }
EngineResult DownloadEngine::getStatus(DownloadStatus& status) {
  status = DownloadStatus{};
  return kEngineOk;
}
std::int64_t DownloadEngine::getTotalSize() { return 0; }
std::string DownloadEngine::installerPath() { return {}; }
std::vector<std::string> DownloadEngine::getFileList() { return {}; }
std::int64_t DownloadEngine::getFileSize(const std::string&) { return 0; }
EngineResult DownloadEngine::finish() { return kEngineOk; }
bool DownloadEngine::hasFileError() { return false; }

}  // namespace kestrin
