#pragma once
// The main window: the picture, the progress bar, the status line, the Start button and
// the destination box with its picker.
//
// Every widget belongs to the GUI thread. Workers change the window only through the
// operations marked "any thread", which run the change on the GUI thread and wait for
// it, as a sent window message would.
#include <QDBusConnection>
#include <QDialog>
#include <QImage>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/destination_chooser.h"
#include "app/free_space_check.h"
#include "app/installer_launch.h"
#include "app/progress_format.h"
#include "engine/engine_api.h"

namespace kestrin {

class COrvelTransparentButton;
class DesktopNotifier;
class GuiCallQueue;
class LauncherEntry;
class PictureControl;

// The background picture built into the program.
inline constexpr const char* kBackgroundResource = ":/kestrin/background.jpg";

// Seams of the window towards the desktop; tests replace them.
struct MainDlgOptions {
  // Asks the player for a folder; empty: Qt's folder dialog.
  DestinationChooser chooseFolder;
  // Opens a web address; empty: the desktop's URL handler.
  std::function<void(const QUrl&)> openUrl;
  // Where the background picture is read from (a resource or a file path).
  QString picturePath = QString::fromLatin1(kBackgroundResource);
  // Ends the process once the installer has been handed over; empty: _exit.
  std::function<void(int)> endProcess;
  // Free megabytes of a destination's volume; empty: getFreeDiskSpaceMB.
  FreeMegabytesQuery freeMegabytes;
  // The desktop's message bus for the dock's progress and the notifications; empty: the
  // session bus (disconnected when there is none, and then nothing is sent).
  std::optional<QDBusConnection> bus;
  // How the installer is started (attempts and pauses).
  LaunchOptions launch;
};

class CMainDlg : public QDialog {
  Q_OBJECT

 public:
  // `engine` is what the workflow drives; it may be null while there is none.
  explicit CMainDlg(EngineApi* engine, MainDlgOptions options = {});
  ~CMainDlg() override;
  CMainDlg(const CMainDlg&) = delete;
  CMainDlg& operator=(const CMainDlg&) = delete;

  // Any thread: each runs on the GUI thread and returns when it is done.
  void setControlText(int id, const std::wstring& text);
  std::wstring controlText(int id);
  void enableControl(int id, bool enable);
  void setCaption(const std::wstring& text);
  void setProgressPos(int position);
  void runOnGuiThread(const std::function<void()>& job);

  // Any thread: the destination folder.
  std::wstring currentDestination() const;

  EngineApi* engine() const { return engine_; }
  bool isInstallerLaunched() const { return installerLaunched.load(); }

  // GUI thread.
  QWidget* control(int id) const;
  void OnInitDialog();
  void OnBnClickedPath();
  void openHomePage();
  void CloseDialog(int nVal);
  // A signal (the session ending, Ctrl+C): the window closes as its close box does before
  // the download completes. No installer starts, now or later: a signal is no choice of
  // the player's to install.
  void closeOnSignal(int signal);
  void quit(int nVal);
  // Any thread: compares what is still missing with the free space of the destination
  // and sets the Start button and the status line.
  bool checkFreeSpace();

  // The player's workflow. Workers: versionCheckThread (started by OnInitDialog),
  // startDownloadThread (each Start press before the download runs) and updateThread
  // (after a successful start, until the process ends). Workers are never joined; the
  // window object stays alive until the process ends (see releaseWorkers).
  void versionCheckThread();
  EngineResult checkLatestVersion();
  void OnBnClickedBtnstart();  // GUI thread
  void startDownloadThread();
  void updateThread();
  // The hand-off: askForInstall calls launchInstaller, which claims it before anything
  // else (see installerLaunched).
  bool askForInstall();
  void launchInstaller();
  EngineResult lastVersionResult() const { return versionResult.load(); }
  // Workers of this window that have not returned yet.
  int runningWorkers() const { return workersRunning_.load(); }

  // After the event loop has ended: workers waiting on the window are released and
  // their later window calls do nothing.
  void releaseWorkers();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void createControls();
  // The start sequence of startDownloadThread; true when the Start button is to be
  // enabled again.
  bool startSequence();
  void setPicture();
  void setDestination(const std::wstring& folder);
  // Any thread: the destination box and the 保存到 button together.
  void enableDestination(bool enable);
  // Any thread: the progress bar and the dock's progress (launcher_entry.h), which
  // mirrors it, in one hand-off to the GUI thread; the dock's progress ends. The desktop
  // notifications go out only while the window is not the active one: otherwise the
  // player is looking at the window already.
  void showProgress(int position, bool urgent);
  void endDockProgress();
  void notifyIfAway(const std::wstring& summary, const std::wstring& body);
  // GUI thread: the dock's progress ends, and what was sent reaches the bus before the
  // process ends.
  void settleDesktop();
  // GUI thread: the progress bar's position, held to its range.
  void setProgressBar(int position);

  EngineApi* engine_;
  MainDlgOptions options_;
  GuiCallQueue* calls_;
  std::unique_ptr<LauncherEntry> launcher_;   // GUI thread only
  std::unique_ptr<DesktopNotifier> notifier_;  // GUI thread only
  std::map<int, QWidget*> controls_;
  PictureControl* picture_ = nullptr;

  // A worker's handle; the thread runs detached, so giving the handle up changes nothing.
  using WorkerHandle = std::shared_ptr<std::thread>;
  WorkerHandle startWorker(std::function<void()> body);
  void endProcess(int code);

  WorkerHandle startThread;    // GUI thread only
  WorkerHandle versionThread;  // GUI thread only
  std::atomic<EngineResult> versionResult{-1};  // -1 until the first check has run
  ProgressDisplay display_;    // update thread only
  std::atomic<int> workersRunning_{0};
  // From a Start press that starts a start worker until that worker is done: a second
  // press meanwhile (a double click, a held Enter, both before the worker has disabled the
  // button) does nothing. Set on the GUI thread, cleared by the start worker.
  std::atomic<bool> startUnderWay_{false};

  // The hand-off's claim, taken once and never given back: by launchInstaller with an
  // exchange, so that the installer starts at most once whoever asks (the progress monitor
  // at completion, the close box, the Install press), or by closeOnSignal, so that it does
  // not start at all.
  std::atomic<bool> installerLaunched{false};
  COrvelTransparentButton* advancedButton = nullptr;
  mutable std::mutex destinationMutex_;
  std::wstring destination;

  bool inCloseEvent_ = false;
  bool quitting_ = false;
};

}  // namespace kestrin
