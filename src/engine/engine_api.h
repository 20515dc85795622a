#pragma once
// The operations the window drives the download with. DownloadEngine implements them;
// window tests put a scripted engine behind the same operations.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/download_status.h"
#include "engine/engine_result.h"
#include "engine/job_snapshot.h"

namespace kestrin {

class EngineApi {
 public:
  virtual ~EngineApi() = default;

  virtual EngineResult init(const std::string& host, const std::string& path) = 0;
  virtual EngineResult start(const std::string& savePath) = 0;
  virtual EngineResult pause() = 0;
  virtual EngineResult resume() = 0;
  virtual bool isPaused() = 0;
  virtual bool isStarted() = 0;
  virtual bool isComplete() = 0;
  virtual EngineResult getStatus(DownloadStatus& status) = 0;
  virtual std::int64_t getTotalSize() = 0;
  virtual std::string installerPath() = 0;
  virtual std::vector<std::string> getFileList() = 0;
  virtual std::int64_t getFileSize(const std::string& path) = 0;
  virtual EngineResult finish() = 0;
  // Whether the job has stopped on a file or disk error (a full disk, a removed or
  // read-only folder). Resuming after a pause retries it.
  virtual bool hasFileError() = 0;
  // The job as the last look saw it, at most a few dozen ms old: what the progress
  // monitor reads on each poll. isPaused, isStarted, isComplete, getStatus, getTotalSize
  // and hasFileError give the same answers one by one.
  virtual JobSnapshot poll() = 0;
};

}  // namespace kestrin
