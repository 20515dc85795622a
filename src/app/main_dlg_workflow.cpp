// The player's workflow behind the window: the version check, the Start button, the
// start sequence, the progress monitor and the hand-off to the installer.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "app/destination_checks.h"
#include "app/dialog_template.h"
#include "app/free_space_check.h"
#include "app/gui_call_queue.h"
#include "app/installer_launch.h"
#include "app/main_dlg.h"
#include "app/result_messages.h"
#include "common/text.h"
#include "common/trace.h"
#include "engine/content_server.h"
#include "env/default_destination.h"
#include "env/system_queries.h"

namespace kestrin {

namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(200);
constexpr const char* kSeedDocumentPath = "/games/arvik/seed/arvik.php?x=";

// The texts of the stops that the player is told of, in the window and on the desktop.
constexpr const wchar_t* kFileErrorStatus = L"写入文件失败，请检查磁盘空间和保存路径";
constexpr const wchar_t* kFileErrorMessage =
    L"下载时发生文件错误，请检查磁盘空间和保存路径后点击「继续」重试。";
constexpr const wchar_t* kCompletedStatus = L"已完成";
constexpr const wchar_t* kCompletedNotice = L"游戏安装包已下载完成，即将启动安装。";
constexpr const wchar_t* kLaunchFailedNotice = L"无法启动游戏安装包";
constexpr const wchar_t* kLaunchFailedMessage = L"无法启动游戏安装包，请手动运行：";

}  // namespace

CMainDlg::WorkerHandle CMainDlg::startWorker(std::function<void()> body) {
  ++workersRunning_;
  auto run = [this, body = std::move(body)] {
    body();
    --workersRunning_;
  };
  // Workers are never joined: each runs detached from the start, and the handle only
  // records which worker the window started last.
  auto handle = std::make_shared<std::thread>(std::move(run));
  handle->detach();
  return handle;
}

void CMainDlg::releaseWorkers() { calls_->shutDown(); }

void CMainDlg::endProcess(int code) {
  runOnGuiThread([this] { settleDesktop(); });
  std::fflush(nullptr);
  if (options_.endProcess) {
    options_.endProcess(code);
    return;
  }
  ::_exit(code);
}

// --- version check -------------------------------------------------------------------

void CMainDlg::versionCheckThread() {
  setStatusText(*this, L"检查最新版本中......");
  versionResult = checkLatestVersion();
  if (versionResult != kEngineOk) {
    traceLine(L"versionCheckThread: check failed with %d\n", static_cast<int>(versionResult));
    showResultText(versionResult, *this);
    showMessage(L"无法获取到最新版本，请稍后再试。", *this);
    return;
  }
  checkFreeSpace();
}

EngineResult CMainDlg::checkLatestVersion() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  const std::string path = kSeedDocumentPath + std::to_string(std::rand() % 32768);
  const EngineResult first = engine_->init(contentServerBase(), path);
  if (first == kEngineOk) return kEngineOk;
  return engine_->init("", path);
}

bool CMainDlg::checkFreeSpace() {
  if (engine_ == nullptr) return true;
  const FreeSpaceVerdict verdict =
      decideFreeSpace(*engine_, currentDestination(), options_.freeMegabytes);
  switch (verdict.kind) {
    case FreeSpaceVerdict::NoFiles:
    case FreeSpaceVerdict::SizeError:
      return true;
    case FreeSpaceVerdict::Short:
      setStatusText(*this, verdict.statusText);
      setControlText(kIdBtnStart, L"开始");
      enableControl(kIdBtnStart, false);
      return false;
    case FreeSpaceVerdict::Room:
      setControlText(kIdBtnStart, L"开始");
      enableControl(kIdBtnStart, true);
      setStatusText(*this, verdict.statusText);
      traceLine(L"CMainDlg::checkFreeSpace: Start is enabled\n");
      return true;
  }
  return true;
}

// --- the Start button ----------------------------------------------------------------

void CMainDlg::OnBnClickedBtnstart() {
  traceLine(L"CMainDlg::OnBnClickedBtnstart: enter\n");
  if (engine_ == nullptr) return;
  if (startUnderWay_.load()) {
    traceLine(L"CMainDlg::OnBnClickedBtnstart: a start is under way\n");
    return;
  }
  if (!engine_->isStarted()) {
    traceLine(L"Start is clicked\n");
    startUnderWay_ = true;
    startThread = startWorker([this] { startDownloadThread(); });
  } else if (engine_->isComplete()) {
    traceLine(L"Install is clicked: About to call CloseDialog(0)\n");
    CloseDialog(0);
  } else if (engine_->isPaused()) {
    traceLine(L"Resume is clicked\n");
    const EngineResult r = engine_->resume();
    if (r == kEngineOk) {
      setControlText(kIdBtnStart, L"暂停");
      setStatusText(*this, L"下载中...");
    } else {
      showResultText(r, *this);
      showMessage(L"继续下载时发生错误", *this);
    }
  } else {
    traceLine(L"Pause is clicked\n");
    const EngineResult r = engine_->pause();
    if (r == kEngineOk) {
      setControlText(kIdBtnStart, L"继续");
      setStatusText(*this, L"已暂停");
    } else {
      showResultText(r, *this);
      showMessage(L"暂停下载时发生错误", *this);
    }
  }
}

void CMainDlg::enableDestination(bool enable) {
  enableControl(kIdBtnPath, enable);
  enableControl(kIdDestination, enable);
}

void CMainDlg::startDownloadThread() {
  const bool enableStart = startSequence();
  // Before Start is enabled again, so that the next press counts.
  startUnderWay_ = false;
  if (enableStart) enableControl(kIdBtnStart, true);
}

bool CMainDlg::startSequence() {
  enableControl(kIdBtnStart, false);
  // A folder picked meanwhile would enable Start again through the free-space check.
  enableDestination(false);
  if (versionResult != kEngineOk) {
    versionCheckThread();
    if (versionResult != kEngineOk) {
      enableDestination(true);
      return false;
    }
  }

  const std::wstring folder = controlText(kIdDestination);
  const DestinationVerdict verdict =
      checkDestination(folder, [this](const std::wstring& text) { setStatusText(*this, text); });
  if (!verdict.usable) {
    showMessage(verdict.boxText, *this);
    enableDestination(true);
    return true;
  }

  setStatusText(*this, L"下载中...");
  const EngineResult r = engine_->start(wideToUtf8(folder));
  if (r != kEngineOk) {
    traceLine(L"startDownloadThread: start failed with %d\n", static_cast<int>(r));
    showResultText(r, *this);
    showMessage(L"启动下载时发生错误", *this);
    enableDestination(true);
    return true;
  }

  startWorker([this] { updateThread(); });  // the handle is dropped: it runs detached
  // The folder box and its picker stay disabled for the rest of the run.
  setControlText(kIdBtnStart, L"暂停");
  return true;
}

// --- the progress monitor ------------------------------------------------------------

void CMainDlg::updateThread() {
  bool errorShown = false;
  for (;;) {
    // One snapshot per poll: pause state, status, size, completion and file error from
    // the same look at the job.
    const JobSnapshot job = engine_->poll();
    const DownloadStatus& status = job.status;
    const ProgressView view = pollView(job.paused, status, job.totalSize, display_);

    if (status.state == Downloading) {
      setCaption(view.caption);
      setStatusText(*this, view.statusLine);
    } else {
      setStatusText(*this, view.statusLine);
      setCaption(view.caption);
    }
    showProgress(view.position, job.fileError);

    if (job.complete) break;

    // A job stopped by a file error (a full disk, a removed folder) would otherwise wait
    // with no word: pause it, tell the player, and let the Resume press retry it.
    if (job.fileError) {
      if (!errorShown) {
        errorShown = true;
        engine_->pause();
        setControlText(kIdBtnStart, L"继续");
        setStatusText(*this, kFileErrorStatus);
        notifyIfAway(kFileErrorStatus, kFileErrorMessage);
        showMessage(kFileErrorMessage, *this);
      }
    } else {
      errorShown = false;
    }

    advanceTick(display_);
    std::this_thread::sleep_for(kPollPeriod);
  }

  endDockProgress();
  engine_->finish();
  setStatusText(*this, kCompletedStatus);
  notifyIfAway(kCompletedStatus, kCompletedNotice);
  traceLine(L"THREAD UPDATE: call askForInstall\n");
  setControlText(kIdBtnStart, L"安装");
  askForInstall();
  endProcess(0);
}

// --- the hand-off ----------------------------------------------------------------------

bool CMainDlg::askForInstall() {
  launchInstaller();
  return true;
}

void CMainDlg::launchInstaller() {
  traceLine(L"Enter CMainDlg::launchInstaller\n");
  // Claimed once, whoever asks: two callers may both have seen the file complete and the
  // installer not yet started (the close box while the progress monitor leaves finish).
  if (installerLaunched.exchange(true)) {
    traceLine(L"CMainDlg::launchInstaller: the hand-off is taken already\n");
    return;
  }
  enableControl(kIdBtnStart, false);
  if (engine_ == nullptr) return;
  const std::string name = engine_->installerPath();
  if (name.empty()) return;

  const std::wstring path = installerFullPath(currentDestination(), utf8ToWide(name));
  setStatusText(*this, L"正在启动游戏安装包，请稍等片刻...");
  if (!localSystem().pathExists(path)) return;
  if (!isVerifiedInstaller(path, engine_->poll().installer)) {
    traceLine(L"CMainDlg::launchInstaller: %ls is not the file downloaded\n", path.c_str());
    return;
  }
  traceLine(L"CMainDlg::launchInstaller: %ls is existed\n", path.c_str());
  if (launch(path, options_.launch) < 0) {
    // Every attempt failed: say where the installer lies instead of ending silently.
    const std::wstring message = kLaunchFailedMessage + path;
    notifyIfAway(kLaunchFailedNotice, message);
    showMessage(message, *this);
  }
}

}  // namespace kestrin
