#pragma once
// A view of the player's workflow that records everything it is asked to show, one event
// a line, and lets a test wait for an event. A box is closed as soon as it is shown.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "common/text.h"
#include "workflow/workflow_view.h"

namespace kestrin::test {

class RecordingView : public WorkflowView {
 public:
  explicit RecordingView(std::wstring folder) : folder_(std::move(folder)) {}

  void setStatusText(const std::wstring& text) override { add("status:" + wideToUtf8(text)); }
  void showResultText(EngineResult code) override { add("result:" + std::to_string(codeOf(code))); }
  void setStartText(const std::wstring& text) override { add("start:" + wideToUtf8(text)); }
  void enableStart(bool enable) override { add(enable ? "start-enabled" : "start-disabled"); }
  void enableDestination(bool enable) override {
    add(enable ? "destination-enabled" : "destination-disabled");
  }
  std::wstring destinationFolder() override { return folder_; }
  void showMessage(const std::wstring& text) override { add("box:" + wideToUtf8(text)); }
  void showPoll(const PollShown& shown) override {
    add("poll:" + wideToUtf8(shown.caption) + "|" + wideToUtf8(shown.statusLine) + "|" +
        std::to_string(shown.position) + (shown.urgent ? "|urgent" : ""));
  }
  void endProgress() override { add("end-progress"); }
  void notifyIfAway(const std::wstring& summary, const std::wstring&) override {
    add("notify:" + wideToUtf8(summary));
  }
  void endProcess(int code) override { add("end:" + std::to_string(code)); }

  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Waits (at most 10 s) until `event` has been recorded `times` times.
  bool waitFor(const std::string& event, int times = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return countLocked(event) >= times; });
  }
  // Waits (at most 10 s) until a poll has shown the progress bar at `position`.
  bool waitForPoll(int position) {
    const std::string end = "|" + std::to_string(position);
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& e : events_) {
        if (e.rfind("poll:", 0) == 0 && e.size() >= end.size() &&
            e.compare(e.size() - end.size(), end.size(), end) == 0) {
          return true;
        }
      }
      return false;
    });
  }
  int count(const std::string& event) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return countLocked(event);
  }
  // Events that begin with `prefix`, in order.
  std::vector<std::string> starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& e : events())
      if (e.rfind(prefix, 0) == 0) found.push_back(e);
    return found;
  }

 private:
  void add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  int countLocked(const std::string& event) const {
    int n = 0;
    for (const auto& e : events_) n += e == event ? 1 : 0;
    return n;
  }

  const std::wstring folder_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

}  // namespace kestrin::test
