#include "workflow/player_workflow.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "common/text.h"
#include "common/trace.h"
#include "engine/content_server.h"
#include "env/default_destination.h"
#include "env/system_queries.h"

namespace kestrin {

namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(200);

constexpr const wchar_t* kStartText = L"开始";
constexpr const wchar_t* kPauseText = L"暂停";
constexpr const wchar_t* kResumeText = L"继续";
constexpr const wchar_t* kInstallText = L"安装";
constexpr const wchar_t* kDownloadingStatus = L"下载中...";

// The texts of the stops that the player is told of, in the window and on the desktop.
constexpr const wchar_t* kFileErrorStatus = L"写入文件失败，请检查磁盘空间和保存路径";
constexpr const wchar_t* kFileErrorMessage =
    L"下载时发生文件错误，请检查磁盘空间和保存路径后点击「继续」重试。";
constexpr const wchar_t* kCompletedStatus = L"已完成";
constexpr const wchar_t* kCompletedNotice = L"游戏安装包已下载完成，即将启动安装。";
constexpr const wchar_t* kLaunchFailedNotice = L"无法启动游戏安装包";
constexpr const wchar_t* kLaunchFailedMessage = L"无法启动游戏安装包，请手动运行：";

}  // namespace

PlayerWorkflow::PlayerWorkflow(EngineApi& engine, WorkflowView& view, WorkflowOptions options)
    : engine_(engine), view_(view), options_(std::move(options)) {
  if (!options_.freeMegabytes) {
    options_.freeMegabytes = [](const std::wstring& path) { return getFreeDiskSpaceMB(path); };
  }
  if (!options_.checkDestination) options_.checkDestination = kestrin::checkDestination;
  if (!options_.startInstaller) {
    options_.startInstaller = [launchOptions = options_.launch](const std::wstring& path) {
      return launch(path, launchOptions) >= 0;
    };
  }
}

void PlayerWorkflow::startWorker(std::function<void()> body) {
  ++workersRunning_;
  // Workers are never joined: each runs detached from the start.
  std::thread([this, body = std::move(body)] {
    body();
    --workersRunning_;
  }).detach();
}

void PlayerWorkflow::begin() {
  startWorker([this] { versionCheckThread(); });
}

// --- version check -------------------------------------------------------------------

void PlayerWorkflow::versionCheckThread() {
  view_.setStatusText(L"检查最新版本中......");
  versionResult = checkLatestVersion();
  if (versionResult != EngineResult::Ok) {
    traceLine(L"versionCheckThread: check failed with %d\n", codeOf(versionResult));
    view_.showResultText(versionResult);
    view_.showMessage(L"无法获取到最新版本，请稍后再试。");
    return;
  }
  checkFreeSpace();
}

EngineResult PlayerWorkflow::checkLatestVersion() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  const std::string path = configDocumentPath(static_cast<unsigned>(std::rand() % 32768));
  const std::string base = options_.contentServer ? *options_.contentServer : contentServerBase();
  const EngineResult first = engine_.init(base, path);
  if (first == EngineResult::Ok) return first;
  return engine_.init("", path);
}

bool PlayerWorkflow::checkFreeSpace() {
  const FreeSpaceVerdict verdict =
      decideFreeSpace(engine_, view_.destinationFolder(), options_.freeMegabytes);
  switch (verdict.kind) {
    case FreeSpaceVerdict::NoFiles:
    case FreeSpaceVerdict::SizeError:
      return true;
    case FreeSpaceVerdict::Short:
      view_.setStatusText(verdict.statusText);
      view_.setStartText(kStartText);
      view_.enableStart(false);
      return false;
    case FreeSpaceVerdict::Room:
      view_.setStartText(kStartText);
      view_.enableStart(true);
      view_.setStatusText(verdict.statusText);
      traceLine(L"CMainDlg::checkFreeSpace: Start is enabled\n");
      return true;
  }
  return true;
}

// --- the Start button ----------------------------------------------------------------

StartPress PlayerWorkflow::pressStart() {
  if (startUnderWay_.load()) {
    traceLine(L"CMainDlg::OnBnClickedBtnstart: a start is under way\n");
    return StartPress::Handled;
  }
  const JobSnapshot job = engine_.poll();
  if (!job.started()) {
    traceLine(L"Start is clicked\n");
    startUnderWay_ = true;
    startWorker([this] { startDownloadThread(); });
  } else if (job.complete) {
    traceLine(L"Install is clicked: About to call CloseDialog(0)\n");
    return StartPress::Install;
  } else if (job.paused) {
    traceLine(L"Resume is clicked\n");
    const EngineResult r = engine_.resume();
    if (r == EngineResult::Ok) {
      view_.setStartText(kPauseText);
      view_.setStatusText(kDownloadingStatus);
    } else {
      view_.showResultText(r);
      view_.showMessage(L"继续下载时发生错误");
    }
  } else {
    traceLine(L"Pause is clicked\n");
    const EngineResult r = engine_.pause();
    if (r == EngineResult::Ok) {
      view_.setStartText(kResumeText);
      view_.setStatusText(L"已暂停");
    } else {
      view_.showResultText(r);
      view_.showMessage(L"暂停下载时发生错误");
    }
  }
  return StartPress::Handled;
}

void PlayerWorkflow::startDownloadThread() {
  const bool enableStart = startSequence();
  // Before Start is enabled again, so that the next press counts.
  startUnderWay_ = false;
  if (enableStart) view_.enableStart(true);
}

bool PlayerWorkflow::startSequence() {
  view_.enableStart(false);
  // A folder picked meanwhile would enable Start again through the free-space check.
  view_.enableDestination(false);
  if (versionResult != EngineResult::Ok) {
    versionCheckThread();
    if (versionResult != EngineResult::Ok) {
      view_.enableDestination(true);
      return false;
    }
  }

  const std::wstring folder = view_.destinationFolder();
  const DestinationVerdict verdict =
      options_.checkDestination(folder, [this](const std::wstring& text) { view_.setStatusText(text); });
  if (!verdict.usable) {
    view_.showMessage(verdict.boxText);
    view_.enableDestination(true);
    return true;
  }

  view_.setStatusText(kDownloadingStatus);
  const EngineResult r = engine_.start(wideToUtf8(folder));
  if (r != EngineResult::Ok) {
    traceLine(L"startDownloadThread: start failed with %d\n", codeOf(r));
    view_.showResultText(r);
    view_.showMessage(L"启动下载时发生错误");
    view_.enableDestination(true);
    return true;
  }

  startWorker([this] { updateThread(); });
  // The folder box and its picker stay disabled for the rest of the run.
  view_.setStartText(kPauseText);
  return true;
}

// --- the progress monitor ------------------------------------------------------------

void PlayerWorkflow::updateThread() {
  bool errorShown = false;
  std::optional<PollShown> lastShown;
  for (;;) {
    // One snapshot per poll: pause state, status, size, completion and file error from
    // the same look at the job.
    const JobSnapshot job = engine_.poll();
    const ProgressView view = pollView(job.paused, job.status, job.totalSize, display_);
    // The window hears of a poll only when it shows something new. While the download is
    // paused or stalled, each poll would otherwise wake the window's thread for nothing,
    // five times a second for as long as the player leaves it.
    PollShown shown{view.caption, view.statusLine, view.position, job.fileError};
    if (shown != lastShown) {
      view_.showPoll(shown);
      lastShown = std::move(shown);
    }

    if (job.complete) break;

    // A job stopped by a file error (a full disk, a removed folder) would otherwise wait
    // with no word: pause it, tell the player, and let the Resume press retry it.
    if (job.fileError) {
      if (!errorShown) {
        errorShown = true;
        engine_.pause();
        view_.setStartText(kResumeText);
        view_.setStatusText(kFileErrorStatus);
        view_.notifyIfAway(kFileErrorStatus, kFileErrorMessage);
        view_.showMessage(kFileErrorMessage);
      }
    } else {
      errorShown = false;
    }

    advanceTick(display_);
    // Woken early by the last piece: the hand-off does not wait for the next poll.
    engine_.waitForCompletion(kPollPeriod);
  }

  view_.endProgress();
  engine_.finish();
  view_.setStatusText(kCompletedStatus);
  view_.notifyIfAway(kCompletedStatus, kCompletedNotice);
  traceLine(L"THREAD UPDATE: call askForInstall\n");
  view_.setStartText(kInstallText);
  askForInstall();
  view_.endProcess(0);
}

// --- the hand-off --------------------------------------------------------------------

void PlayerWorkflow::installOnClose() {
  const JobSnapshot job = engine_.poll();
  if (job.started() && job.complete && !installerLaunched.load()) {
    traceLine(L"About to call askForInstall\n");
    askForInstall();
  }
}

bool PlayerWorkflow::refuseHandOff() { return !installerLaunched.exchange(true); }

bool PlayerWorkflow::askForInstall() {
  launchInstaller();
  return true;
}

void PlayerWorkflow::launchInstaller() {
  traceLine(L"Enter CMainDlg::launchInstaller\n");
  // Claimed once, whoever asks: two callers may both have seen the file complete and the
  // installer not yet started (the close box while the progress monitor leaves finish).
  if (installerLaunched.exchange(true)) {
    traceLine(L"CMainDlg::launchInstaller: the hand-off is taken already\n");
    return;
  }
  view_.enableStart(false);
  const std::string name = engine_.fileList().installer;
  if (name.empty()) return;

  const std::wstring path = installerFullPath(view_.destinationFolder(), utf8ToWide(name));
  view_.setStatusText(L"正在启动游戏安装包，请稍等片刻...");
  if (!localSystem().pathExists(path)) return;
  if (!isVerifiedInstaller(path, engine_.poll().installer)) {
    traceLine(L"CMainDlg::launchInstaller: %ls is not the file downloaded\n", path.c_str());
    return;
  }
  traceLine(L"CMainDlg::launchInstaller: %ls is existed\n", path.c_str());
  if (!options_.startInstaller(path)) {
    // Every attempt failed: say where the installer lies instead of ending silently.
    const std::wstring message = kLaunchFailedMessage + path;
    view_.notifyIfAway(kLaunchFailedNotice, message);
    view_.showMessage(message);
  }
}

}  // namespace kestrin
