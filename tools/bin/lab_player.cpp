// One player of the launch-day lab: the product's workflow (workflow/player_workflow.h)
// over the real engine, with a headless view in place of the window. The workflow runs as
// in the window: the version check (with the one retry on an empty base address), the
// free-space check, the start sequence, the 200 ms poll, the pause and the box on a file
// error, finish (usage report, background seeding per the document) and the hand-off.
// This program plays the player: it presses Start once the window would enable it, and
// Resume once after a file error's box, as a player would; a second file error, or the
// first one still standing at a poll after Resume, ends the run. The installer is not
// started.
//
//   lab_player CONTENT_SERVER_BASE DESTINATION [--timeout SECONDS]
//
// Prints "complete" on standard output when the poll sees the file complete, "handoff"
// when the workflow reaches the hand-off to the installer (after finish: the report and
// any background seeding), each at once, so that the lab can time them; then one line at
// the end:
//   ok=1 step=done code=0 completion_s=12.345 bytes=N cpu_s=1.23 peak_rss_kib=N file_errors=0
//   redundant_bytes=N check_s=0.123 finish_s=0.045
// completion_s runs from the Start press to the poll that saw the file complete; check_s
// from the program's start to the Start press (the version check and the free-space
// check); finish_s from that poll to the hand-off (the report and any seeding);
// redundant_bytes is what arrived twice or failed its hash check (the library's counters),
// read then. The boxes the player is shown go to standard error. Exit code 0 on success, 1
// on a failed step (step= names it), 2 on a usage error.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#include <libtorrent/torrent_status.hpp>

#include "common/text.h"
#include "engine/download_engine.h"
#include "workflow/player_workflow.h"
#include "workflow/workflow_view.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const wchar_t* kPauseText = L"暂停";
constexpr const wchar_t* kResumeText = L"继续";
constexpr const wchar_t* kFileErrorMessage =
    L"下载时发生文件错误，请检查磁盘空间和保存路径后点击「继续」重试。";

struct Outcome {
  bool ok = false;
  const char* step = "init";
  int code = 0;
  double completionSeconds = 0;
  double checkSeconds = 0;
  double finishSeconds = 0;
  std::int64_t bytes = 0;
  std::int64_t redundantBytes = 0;
  int fileErrors = 0;
};

// Payload that arrived more than once (the end game's duplicates, a web seed's reply to
// pieces that peers had sent first) or failed its hash check.
std::int64_t redundantBytes(kestrin::DownloadEngine& engine) {
  try {
    const lt::torrent_status status = engine.handle().status(lt::status_flags_t{});
    return status.total_redundant_bytes + status.total_failed_bytes;
  } catch (const std::exception&) {
    return 0;
  }
}

// What the window would show, kept for the player and the result line. Every operation
// returns at once: a box is closed as soon as it is shown.
class HeadlessView : public kestrin::WorkflowView {
 public:
  HeadlessView(std::wstring destination, std::function<void()> onComplete)
      : destination_(std::move(destination)), onComplete_(std::move(onComplete)) {}

  void setStatusText(const std::wstring&) override {}
  void showResultText(kestrin::EngineResult code) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lastResult_ = code;
  }
  void setStartText(const std::wstring& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    startText_ = text;
    changed_.notify_all();
  }
  void enableStart(bool enable) override {
    std::lock_guard<std::mutex> lock(mutex_);
    startEnabled_ = enable;
    changed_.notify_all();
  }
  void enableDestination(bool) override {}
  std::wstring destinationFolder() override { return destination_; }
  void showMessage(const std::wstring& text) override {
    std::fprintf(stderr, "lab_player: box: %s\n", kestrin::wideToUtf8(text).c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    ++boxes_;
    if (text == kFileErrorMessage) ++fileErrorBoxes_;
    changed_.notify_all();
  }
  void showPoll(const kestrin::PollShown& shown) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown.urgent && resumed_) standingError_ = true;
    changed_.notify_all();
  }
  void endProgress() override {
    onComplete_();
    std::printf("complete\n");
    std::fflush(stdout);
  }
  void notifyIfAway(const std::wstring&, const std::wstring&) override {}
  void endProcess(int code) override {
    std::printf("handoff\n");
    std::fflush(stdout);
    std::lock_guard<std::mutex> lock(mutex_);
    endedAt_ = Clock::now();
    endedWith_ = code;
    changed_.notify_all();
  }

  // Waits until `done` holds under the view's lock, or until `deadline`; returns `done()`.
  bool waitFor(Clock::time_point deadline, const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, deadline, done);
  }
  // Wakes waitFor to look again (for a condition outside the view).
  void poke() { changed_.notify_all(); }

  // Read under the lock, inside waitFor's condition or through locked().
  bool startEnabled_ = false;
  std::wstring startText_;
  int boxes_ = 0;
  int fileErrorBoxes_ = 0;
  int endedWith_ = -1;
  Clock::time_point endedAt_;   // when the workflow reached the hand-off
  bool resumed_ = false;        // Resume pressed after a file error
  bool standingError_ = false;  // and a poll after it still saw the error
  kestrin::EngineResult lastResult_ = kestrin::EngineResult::Ok;

  template <typename F>
  auto locked(F read) {
    std::lock_guard<std::mutex> lock(mutex_);
    return read();
  }

 private:
  const std::wstring destination_;
  const std::function<void()> onComplete_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

Outcome run(const std::string& base, const std::string& destination, std::chrono::seconds timeout) {
  kestrin::DownloadEngine& engine = kestrin::DownloadEngine::instance();
  Outcome outcome;
  const Clock::time_point begun = Clock::now();
  Clock::time_point started;
  Clock::time_point completed;
  HeadlessView view(kestrin::utf8ToWide(destination), [&] {
    // On the progress monitor, at the poll that saw the file complete: before finish.
    completed = Clock::now();
    outcome.completionSeconds = std::chrono::duration<double>(completed - started).count();
    outcome.bytes = engine.poll().totalSize;
    outcome.redundantBytes = redundantBytes(engine);
  });
  kestrin::WorkflowOptions options;
  options.contentServer = base;
  options.startInstaller = [](const std::wstring&) { return true; };  // the lab runs none
  kestrin::PlayerWorkflow workflow(engine, view, std::move(options));

  auto deadline = Clock::now() + timeout;
  // What the view tells wakes a wait at once; a wait on something it does not tell (the
  // workflow's workers) looks every 50 ms, the others once a second as a guard.
  const auto waitFor = [&](const std::function<bool()>& done,
                           std::chrono::milliseconds look = std::chrono::seconds(1)) {
    while (Clock::now() < deadline) {
      if (view.waitFor(std::min(deadline, Clock::now() + look), done)) return true;
    }
    return false;
  };

  workflow.begin();
  if (!waitFor([&] { return workflow.runningWorkers() == 0; }, std::chrono::milliseconds(50))) {
    outcome.step = "timeout";
    return outcome;
  }
  outcome.code = kestrin::codeOf(workflow.lastVersionResult());
  if (workflow.lastVersionResult() != kestrin::EngineResult::Ok) return outcome;

  outcome.step = "space";
  if (!view.locked([&] { return view.startEnabled_; })) return outcome;

  outcome.step = "start";
  started = Clock::now();
  outcome.checkSeconds = std::chrono::duration<double>(started - begun).count();
  deadline = started + timeout;
  workflow.pressStart();
  // Started, or refused with a box (the folder's checks, the engine's start).
  if (!waitFor([&] { return view.boxes_ > 0 || view.startText_ == kPauseText; })) {
    outcome.step = "timeout";
    return outcome;
  }
  if (view.locked([&] { return view.startText_ != kPauseText; })) {
    outcome.code = kestrin::codeOf(view.locked([&] { return view.lastResult_; }));
    return outcome;
  }

  outcome.step = "download";
  for (;;) {
    const int handled = outcome.fileErrors;
    if (!waitFor([&] {
          return view.endedWith_ >= 0 || view.fileErrorBoxes_ > handled || view.standingError_;
        })) {
      outcome.step = "timeout";
      return outcome;
    }
    if (view.locked([&] { return view.endedWith_ >= 0; })) break;
    // A second box, or the first error still there after Resume: the workflow would not
    // ask again while it stands.
    outcome.fileErrors = view.locked([&] { return view.fileErrorBoxes_ + (view.standingError_ ? 1 : 0); });
    if (outcome.fileErrors > 1) {
      outcome.step = "file";
      return outcome;
    }
    // The workflow has paused the job: Resume, once.
    waitFor([&] { return view.startText_ == kResumeText; });
    const int boxes = view.locked([&] {
      view.resumed_ = true;
      return view.boxes_;
    });
    workflow.pressStart();
    if (view.locked([&] { return view.boxes_ > boxes || view.startText_ != kPauseText; })) {
      outcome.step = "resume";
      outcome.code = kestrin::codeOf(view.locked([&] { return view.lastResult_; }));
      return outcome;
    }
  }
  outcome.finishSeconds =
      view.locked([&] { return std::chrono::duration<double>(view.endedAt_ - completed).count(); });
  outcome.code = 0;
  outcome.ok = true;
  outcome.step = "done";
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: lab_player CONTENT_SERVER_BASE DESTINATION [--timeout SECONDS]\n");
    return 2;
  }
  long timeoutSeconds = 600;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--timeout") timeoutSeconds = std::strtol(argv[i + 1], nullptr, 10);
  }
  if (timeoutSeconds <= 0) timeoutSeconds = 600;

  const Outcome outcome = run(argv[1], argv[2], std::chrono::seconds(timeoutSeconds));

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("ok=%d step=%s code=%d completion_s=%.3f bytes=%lld cpu_s=%.3f peak_rss_kib=%ld "
              "file_errors=%d redundant_bytes=%lld check_s=%.3f finish_s=%.3f\n",
              outcome.ok ? 1 : 0, outcome.step, outcome.code, outcome.completionSeconds,
              static_cast<long long>(outcome.bytes), cpuSeconds, usage.ru_maxrss, outcome.fileErrors,
              static_cast<long long>(outcome.redundantBytes), outcome.checkSeconds, outcome.finishSeconds);
  std::fflush(nullptr);
  // Like the window after its hand-off: no static object is torn down under the
  // workflow's and the engine's threads.
  ::_exit(outcome.ok ? 0 : 1);
}
