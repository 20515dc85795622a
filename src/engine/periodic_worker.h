#pragma once
// A thread that runs one task again and again until it is stopped, resting between two
// runs as long as the task's last run asked. Stopping wakes it at once and waits for the
// task in progress to return.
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

  // Starts running task, first after firstRest; does nothing if it already runs. Each run
  // returns the rest before the next.
  using Task = std::function<std::chrono::milliseconds()>;
  void start(Task task, std::chrono::milliseconds firstRest);
  // Cuts the current rest short: the task runs again at once (nothing when not running).
  void nudge();
  // Stops the thread and joins it; safe to call when it does not run. Must not be called
  // from the task itself.
  void stop();

 private:
  std::mutex lifecycle_;  // held through each start and stop, so the two never interleave
  std::thread thread_;    // under lifecycle_
  std::mutex mutex_;      // guards stopping_ and nudged_
  std::condition_variable wake_;
  bool stopping_ = false;
  bool nudged_ = false;
};

}  // namespace kestrin
