#pragma once
// An engine whose answers the test sets: the window's workflow runs against it without
// a network or a BitTorrent session.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_api.h"

namespace kestrin {

class ScriptedEngine : public EngineApi {
 public:
  struct File {
    std::string path;
    std::int64_t size;
  };

  // Answers, set by the test before or while the workflow runs.
  std::atomic<EngineResult> initResult{0};
  std::atomic<EngineResult> startResult{0};
  std::atomic<EngineResult> pauseResult{0};
  std::atomic<EngineResult> resumeResult{0};
  std::atomic<bool> started{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> complete{false};
  std::atomic<std::int64_t> totalDone{0};
  std::atomic<std::int32_t> state{Downloading};
  std::atomic<bool> fileError{false};
  // While true, start waits (at most 10 s) before it answers: a start under way.
  std::atomic<bool> holdStart{false};
  // While true, finish waits (at most 10 s) before it returns: the report and the
  // background seeding under way.
  std::atomic<bool> holdFinish{false};

  void setFiles(std::vector<File> files) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_ = std::move(files);
  }

  // What the workflow asked for.
  std::atomic<int> initCalls{0};
  std::atomic<int> startCalls{0};
  std::atomic<int> finishCalls{0};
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
    if (r == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      savePath_ = savePath;
      started = true;
    }
    return r;
  }
  EngineResult pause() override {
    const EngineResult r = pauseResult;
    if (r == 0) paused = true;
    return r;
  }
  EngineResult resume() override {
    const EngineResult r = resumeResult;
    if (r == 0) {
      paused = false;
      fileError = false;
    }
    return r;
  }
  bool isPaused() override { return paused; }
  bool isStarted() override { return started; }
  bool isComplete() override { return started && complete; }
  EngineResult getStatus(DownloadStatus& status) override {
    status = DownloadStatus{};
    status.state = state;
    status.totalDone = totalDone;
    const std::int64_t total = getTotalSize();
    status.doneRatio = total > 0 ? static_cast<float>(static_cast<double>(status.totalDone) / total) : 0.f;
    return 0;
  }
  std::int64_t getTotalSize() override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::int64_t total = 0;
    for (const auto& f : files_) total += f.size;
    return total;
  }
  std::string installerPath() override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& f : files_)
      if (f.path.size() > 4 && f.path.compare(f.path.size() - 4, 4, ".exe") == 0) return f.path;
    return {};
  }
  std::vector<std::string> getFileList() override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> list;
    for (const auto& f : files_) list.push_back(f.path);
    return list;
  }
  std::int64_t getFileSize(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& f : files_)
      if (f.path == path) return f.size;
    return 0;
  }
  bool hasFileError() override { return fileError; }
  // The scripted answers above, taken together as the engine's snapshot.
  JobSnapshot poll() override {
    JobSnapshot job;
    job.state = started ? JobState::Running : JobState::Idle;
    getStatus(job.status);
    job.totalSize = getTotalSize();
    job.paused = isPaused();
    job.complete = isComplete();
    job.fileError = hasFileError();
    job.installer = installerFoundComplete(job.complete);
    return job;
  }
  EngineResult finish() override {
    ++finishCalls;
    for (int i = 0; i < 1000 && holdFinish; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
  }

 private:
  // As the engine does: the installer file as the first poll that found the job
  // complete saw it; forgotten while it is not complete.
  FileIdentity installerFoundComplete(bool complete) {
    std::string name = installerPath();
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
  std::vector<File> files_;
  std::vector<std::string> hosts_;
  std::string savePath_;
};

}  // namespace kestrin
