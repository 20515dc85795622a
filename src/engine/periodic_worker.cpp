/*
 * Runs a task on one thread that sleeps on a condition variable between runs; nudge and stop steer
 * it through two flags under mutex_, while lifecycle_ keeps start and stop apart.
 */
#include "engine/periodic_worker.h"

namespace kestrin {

PeriodicWorker::~PeriodicWorker() { stop(); }

void PeriodicWorker::start(Task task, std::chrono::milliseconds firstRest) {
  std::lock_guard<std::mutex> life(lifecycle_);
  if (thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    nudged_ = false;
  }
  thread_ = std::thread([this, task = std::move(task), firstRest] {
    std::unique_lock<std::mutex> lock(mutex_);
    std::chrono::milliseconds rest = firstRest;
    while (true) {
      wake_.wait_for(lock, rest, [this] { return stopping_ || nudged_; });
      if (stopping_) return;
      nudged_ = false;
      // Released during the task, so nudge and stop can set their flags meanwhile; the next wait
      // tests them before it sleeps.
      lock.unlock();
      rest = task();
      lock.lock();
    }
  });
}

void PeriodicWorker::nudge() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    nudged_ = true;
  }
  wake_.notify_all();
}

void PeriodicWorker::stop() {
  std::lock_guard<std::mutex> life(lifecycle_);
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace kestrin
