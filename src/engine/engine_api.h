#pragma once
// The operations the player's workflow drives the download with. DownloadEngine
// implements them; the workflow's tests and the screenshot program put a scripted engine
// behind the same operations.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_result.h"
#include "engine/job_snapshot.h"

namespace kestrin {

// One file of the torrent: its path relative to the save folder, as the library holds it
// (for a single-file torrent, the file name), and its size.
struct TorrentFile {
  std::string path;
  std::int64_t size = 0;
};

// The torrent's files in torrent order, without the library's padding files; empty
// before a successful init.
struct FileList {
  std::vector<TorrentFile> files;
  std::string installer;  // the first file whose name ends in ".exe"; empty when none
};

class EngineApi {
 public:
  virtual ~EngineApi() = default;

  virtual EngineResult init(const std::string& host, const std::string& path) = 0;
  virtual EngineResult start(const std::string& savePath) = 0;
  virtual EngineResult pause() = 0;
  virtual EngineResult resume() = 0;
  virtual EngineResult finish() = 0;
  // The job as the last look saw it, at most a few dozen ms old: started, paused,
  // complete, file error, status and total size from the same look.
  virtual JobSnapshot poll() = 0;
  // Returns once the job is published complete, or after `longest` if it is not: the
  // progress monitor rests between two polls with it, and hands off as soon as the last
  // piece is in rather than on its next poll.
  virtual void waitForCompletion(std::chrono::milliseconds longest) = 0;
  virtual FileList fileList() = 0;
};

}  // namespace kestrin
