#pragma once
// A thread that runs one task at a fixed period until it is stopped. Stopping wakes it
// at once and waits for the task in progress to return.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrin {

class PeriodicWorker {
 public:
  PeriodicWorker() = default;
  ~PeriodicWorker();
  PeriodicWorker(const PeriodicWorker&) = delete;
  PeriodicWorker& operator=(const PeriodicWorker&) = delete;

  // Starts running task every period; does nothing if it already runs.
  void start(std::function<void()> task, std::chrono::milliseconds period);
  // Stops the thread and joins it; safe to call when it does not run. Must not be called
  // from the task itself.
  void stop();

 private:
  std::mutex lifecycle_;  // held through each start and stop, so the two never interleave
  std::thread thread_;    // under lifecycle_
  std::mutex mutex_;      // guards stopping_
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace kestrin
