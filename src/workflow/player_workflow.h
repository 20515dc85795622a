#pragma once
// The player's workflow, without a window: the version check, the free-space check, the
// Start button's decisions, the start sequence, the progress monitor and the hand-off to
// the installer. It drives an EngineApi and shows everything through a WorkflowView; the
// window, the lab's player and the tests each bring their own view.
//
// Workers: versionCheckThread (started by begin), startDownloadThread (each Start press
// before the download runs) and updateThread (after a successful start, until the
// process ends). Workers are never joined; the workflow and its view stay alive until
// the process ends, or until runningWorkers() is 0.
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "workflow/destination_checks.h"
#include "workflow/free_space_check.h"
#include "workflow/installer_launch.h"
#include "workflow/progress_format.h"
#include "workflow/workflow_view.h"
#include "engine/engine_api.h"

namespace kestrin {

struct WorkflowOptions {
  // The content server's base address; empty: contentServerBase().
  std::optional<std::string> contentServer;
  // Free megabytes of a destination's volume; empty: getFreeDiskSpaceMB.
  FreeMegabytesQuery freeMegabytes;
  // The checks of the destination folder before the start; empty: checkDestination.
  DestinationCheck checkDestination;
  // Starts the installer at this path; true when it started. Empty: launch() with
  // `launch` as its attempts and pauses.
  std::function<bool(const std::wstring& path)> startInstaller;
  LaunchOptions launch;
};

// What a Start press asks of the window.
enum class StartPress {
  Handled,  // the workflow has done it (a start, a pause, a resume, or nothing)
  Install,  // the file is complete: the window closes towards the installer
};

class PlayerWorkflow {
 public:
  PlayerWorkflow(EngineApi& engine, WorkflowView& view, WorkflowOptions options = {});
  PlayerWorkflow(const PlayerWorkflow&) = delete;
  PlayerWorkflow& operator=(const PlayerWorkflow&) = delete;

  // Starts the version-check worker.
  void begin();
  // GUI thread: a press on the Start button, decided by the engine's snapshot.
  StartPress pressStart();
  // Any thread: compares what is still missing with the free space of the destination
  // and sets the Start button and the status line.
  bool checkFreeSpace();
  // The window closes: when the file is complete and nobody has handed it over yet, the
  // installer starts now.
  void installOnClose();
  // A signal ends the run: no installer starts, now or later. False when the hand-off
  // had been taken already.
  bool refuseHandOff();

  bool isInstallerLaunched() const { return installerLaunched.load(); }
  EngineResult lastVersionResult() const { return versionResult.load(); }
  // Workers of this workflow that have not returned yet.
  int runningWorkers() const { return workersRunning_.load(); }

  // The steps, each on the thread named above.
  void versionCheckThread();
  EngineResult checkLatestVersion();
  void startDownloadThread();
  void updateThread();
  // The hand-off: askForInstall calls launchInstaller, which claims it before anything
  // else (see installerLaunched).
  bool askForInstall();
  void launchInstaller();

  // Before the first version check has run.
  static constexpr EngineResult kNotChecked = static_cast<EngineResult>(-1);

 private:
  // The start sequence of startDownloadThread; true when the Start button is to be
  // enabled again.
  bool startSequence();
  void startWorker(std::function<void()> body);

  EngineApi& engine_;
  WorkflowView& view_;
  WorkflowOptions options_;

  std::atomic<EngineResult> versionResult{kNotChecked};
  ProgressDisplay display_;  // update thread only
  std::atomic<int> workersRunning_{0};
  // From a Start press that starts a start worker until that worker is done: a second
  // press meanwhile (a double click, a held Enter, both before the worker has disabled the
  // button) does nothing. Set on the GUI thread, cleared by the start worker.
  std::atomic<bool> startUnderWay_{false};
  // The hand-off's claim, taken once and never given back: by launchInstaller with an
  // exchange, so that the installer starts at most once whoever asks (the progress monitor
  // at completion, the close box, the Install press), or by refuseHandOff, so that it does
  // not start at all.
  std::atomic<bool> installerLaunched{false};
};

}  // namespace kestrin
