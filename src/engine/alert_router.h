#pragma once
// The one reader of a session's alerts. libtorrent hands every alert to whoever pops the
// queue, so a wait that popped for itself dropped the alerts another wait was after.
// Here each wait registers what it is after (an AlertWait) before it acts, and whichever
// waiting thread reads the queue hands every alert to every wait registered.
//
// The job's upkeep asks for the torrent's status the same way: a wait for the
// state_update_alert that its post_torrent_updates brings about.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <libtorrent/alert.hpp>
#include <libtorrent/session.hpp>

namespace kestrin {

class AlertRouter {
 public:
  using Clock = std::chrono::steady_clock;
  // Called for each alert read while the wait is registered, under the router's lock (it
  // must not call the router; what it needs of the alert it copies: the alert is gone
  // once the queue is read again). True: the wait is met.
  using Match = std::function<bool(const lt::alert&)>;

  // The session is not kept alive by the router: once it is gone, nothing is read.
  explicit AlertRouter(std::weak_ptr<lt::session> session);
  AlertRouter(const AlertRouter&) = delete;
  AlertRouter& operator=(const AlertRouter&) = delete;

  // Reads what the queue holds, waiting up to maxWait for the first alert, and hands it
  // out; nothing when another thread is reading at the moment.
  void pump(std::chrono::milliseconds maxWait);

 private:
  friend class AlertWait;
  struct Entry {
    Match match;
    bool met = false;
  };
  std::uint64_t add(Match match);
  void remove(std::uint64_t id);
  bool waitUntil(std::uint64_t id, Clock::time_point deadline);
  // With the lock held and `reading_` set by the caller: one read of the queue, the lock
  // let go while libtorrent waits.
  void readOnce(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds maxWait);

  const std::weak_ptr<lt::session> session_;
  std::mutex mutex_;
  std::condition_variable read_;  // a read has ended
  std::map<std::uint64_t, Entry> waits_;
  std::uint64_t nextId_ = 1;
  bool reading_ = false;
};

// One wait for an alert: registered from construction (make it before the call that
// brings the alert about) to destruction.
class AlertWait {
 public:
  AlertWait(AlertRouter& router, AlertRouter::Match match);
  ~AlertWait();
  AlertWait(const AlertWait&) = delete;
  AlertWait& operator=(const AlertWait&) = delete;

  // True once an alert has met the wait; false when the deadline passes first.
  bool waitUntil(AlertRouter::Clock::time_point deadline);
  bool waitFor(std::chrono::milliseconds timeout) {
    return waitUntil(AlertRouter::Clock::now() + timeout);
  }

 private:
  AlertRouter& router_;
  const std::uint64_t id_;
};

}  // namespace kestrin
