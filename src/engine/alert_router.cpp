#include "engine/alert_router.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace kestrin {
namespace {

// The longest one read waits for the queue: a waiter whose deadline comes sooner than
// the reader's takes over within this time.
constexpr std::chrono::milliseconds kReadSlice{50};

}  // namespace

AlertRouter::AlertRouter(std::weak_ptr<lt::session> session) : session_(std::move(session)) {}

std::uint64_t AlertRouter::add(Match match) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t id = nextId_++;
  waits_.emplace(id, Entry{std::move(match), false});
  return id;
}

void AlertRouter::remove(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  waits_.erase(id);
}

void AlertRouter::readOnce(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds maxWait) {
  lock.unlock();
  std::vector<lt::alert*> alerts;
  const std::shared_ptr<lt::session> session = session_.lock();
  if (session) {
    try {
      session->wait_for_alert(maxWait);
      session->pop_alerts(&alerts);
    } catch (const std::exception&) {
      alerts.clear();
    }
  }
  lock.lock();
  // The alerts stay valid until the next pop, which only the next reader makes, after
  // this hand-out.
  for (const lt::alert* a : alerts) {
    for (auto& [id, entry] : waits_) {
      if (entry.met) continue;
      try {
        entry.met = entry.match(*a);
      } catch (const std::exception&) {
        // A wait that cannot take its alert (no memory for a copy) is not met by it.
      }
    }
  }
  reading_ = false;
  read_.notify_all();
  // No session: nothing will ever come; the waits run out on their own deadlines.
  if (!session) read_.wait_for(lock, maxWait);
}

void AlertRouter::pump(std::chrono::milliseconds maxWait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (reading_) return;
  reading_ = true;
  readOnce(lock, maxWait);
}

bool AlertRouter::waitUntil(std::uint64_t id, Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    const auto found = waits_.find(id);
    if (found == waits_.end()) return false;
    if (found->second.met) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto slice = std::min<Clock::duration>(deadline - now, kReadSlice);
    if (reading_) {
      read_.wait_for(lock, slice);
      continue;
    }
    reading_ = true;
    readOnce(lock, std::chrono::ceil<std::chrono::milliseconds>(slice));
  }
}

AlertWait::AlertWait(AlertRouter& router, AlertRouter::Match match)
    : router_(router), id_(router.add(std::move(match))) {}

AlertWait::~AlertWait() { router_.remove(id_); }

bool AlertWait::waitUntil(AlertRouter::Clock::time_point deadline) {
  return router_.waitUntil(id_, deadline);
}

}  // namespace kestrin
