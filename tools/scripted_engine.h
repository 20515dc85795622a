#pragma once
// An engine whose answers its user sets: the player's workflow runs against it without a
// network or a BitTorrent session (the workflow's and the window's tests, the screenshots).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_api.h"
#include "engine/file_identity.h"

namespace kestrin {

class ScriptedEngine : public EngineApi {
 public:
  // Answers, set before or while the workflow runs.
  std::atomic<EngineResult> initResult{EngineResult::Ok};
  std::atomic<EngineResult> startResult{EngineResult::Ok};
  std::atomic<EngineResult> pauseResult{EngineResult::Ok};
  std::atomic<EngineResult> resumeResult{EngineResult::Ok};
  std::atomic<bool> started{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> complete{false};
  std::atomic<std::int64_t> totalDone{0};
  std::atomic<std::int64_t> downloadRate{0};
  std::atomic<std::int32_t> peers{0};
  std::atomic<DownloadState> state{Downloading};
  std::atomic<bool> fileError{false};
  // While true, start waits (at most 10 s) before it answers: a start under way.
  std::atomic<bool> holdStart{false};
  // While true, finish waits (at most 10 s) before it returns: the report and the
  // background seeding under way.
  std::atomic<bool> holdFinish{false};

  // The torrent's files; the first ending in ".exe" is the installer.
  void setFiles(std::vector<TorrentFile> files) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_ = std::move(files);
  }

  // What the workflow asked for.
  std::atomic<int> initCalls{0};
  std::atomic<int> startCalls{0};
  std::atomic<int> pauseCalls{0};
  std::atomic<int> resumeCalls{0};
  std::atomic<int> finishCalls{0};
  std::atomic<int> pollCalls{0};
  std::vector<std::string> initHosts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hosts_;
  }
  std::string startedIn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return savePath_;
  }

  EngineResult init(const std::string& host, const std::string&) override {
    ++initCalls;
    std::lock_guard<std::mutex> lock(mutex_);
    hosts_.push_back(host);
    return initResult;
  }
  EngineResult start(const std::string& savePath) override {
    ++startCalls;
    for (int i = 0; i < 1000 && holdStart; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const EngineResult r = startResult;
    if (r == EngineResult::Ok) {
      std::lock_guard<std::mutex> lock(mutex_);
      savePath_ = savePath;
      started = true;
    }
    return r;
  }
  EngineResult pause() override {
    ++pauseCalls;
    const EngineResult r = pauseResult;
    if (r == EngineResult::Ok) paused = true;
    return r;
  }
  EngineResult resume() override {
    ++resumeCalls;
    const EngineResult r = resumeResult;
    if (r == EngineResult::Ok) {
      paused = false;
      fileError = false;
    }
    return r;
  }
  EngineResult finish() override {
    ++finishCalls;
    for (int i = 0; i < 1000 && holdFinish; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return EngineResult::Ok;
  }
  // The scripted answers above, taken together as the engine's snapshot.
  JobSnapshot poll() override {
    ++pollCalls;
    JobSnapshot job;
    job.state = started ? JobState::Running : JobState::Idle;
    job.totalSize = totalSize();
    job.status.state = state;
    job.status.peers = peers;
    job.status.totalDone = totalDone;
    job.status.downloadRate = downloadRate;
    job.status.doneRatio =
        job.totalSize > 0 ? static_cast<float>(static_cast<double>(job.status.totalDone) / job.totalSize) : 0.f;
    job.paused = paused;
    job.complete = started && complete;
    job.fileError = fileError;
    job.installer = installerFoundComplete(job.complete);
    return job;
  }
  // As the engine does: back as soon as the job is complete, at the latest after longest.
  void waitForCompletion(std::chrono::milliseconds longest) override {
    const auto end = std::chrono::steady_clock::now() + longest;
    while (!(started && complete) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FileList fileList() override {
    std::lock_guard<std::mutex> lock(mutex_);
    FileList list;
    list.files = files_;
    for (const auto& f : files_) {
      if (f.path.size() > 4 && f.path.compare(f.path.size() - 4, 4, ".exe") == 0) {
        list.installer = f.path;
        break;
      }
    }
    return list;
  }

 private:
  std::int64_t totalSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::int64_t total = 0;
    for (const auto& f : files_) total += f.size;
    return total;
  }
  // As the engine does: the installer file as the first poll that found the job
  // complete saw it; forgotten while it is not complete.
  FileIdentity installerFoundComplete(bool complete) {
    const std::string name = fileList().installer;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!complete) {
      installer_.reset();
    } else if (!installer_) {
      installer_ = name.empty() ? FileIdentity{} : identityAt(savePath_ + "/" + name);
    }
    return installer_.value_or(FileIdentity{});
  }

  mutable std::mutex mutex_;
  std::optional<FileIdentity> installer_;
  std::vector<TorrentFile> files_;
  std::vector<std::string> hosts_;
  std::string savePath_;
};

}  // namespace kestrin
