#pragma once
// The main window: the picture, the progress bar, the status line, the Start button and
// the destination box with its picker. It shows the player's workflow (workflow/player_workflow.h)
// as its view and hands the player's presses to it.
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
#include "workflow/destination_checks.h"
#include "workflow/free_space_check.h"
#include "workflow/installer_launch.h"
#include "workflow/player_workflow.h"
#include "workflow/workflow_view.h"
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
  // The checks of the destination before the start; empty: checkDestination.
  DestinationCheck checkDestination;
};

class CMainDlg : public QDialog, public WorkflowView {
  Q_OBJECT

 public:
  // `engine` is what the workflow drives; it may be null while there is none (then the
  // window runs no workflow).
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
  // The workflow the window shows; null without an engine.
  PlayerWorkflow* workflow() const { return workflow_.get(); }
  bool isInstallerLaunched() const;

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
  // Any thread: the workflow's free-space check (Start and the status line).
  bool checkFreeSpace();
  void OnBnClickedBtnstart();  // GUI thread
  EngineResult lastVersionResult() const;
  // Workers of the workflow that have not returned yet.
  int runningWorkers() const;

  // After the event loop has ended: workers waiting on the window are released and
  // their later window calls do nothing.
  void releaseWorkers();

  // WorkflowView, any thread.
  void setStatusText(const std::wstring& text) override;
  void showResultText(EngineResult code) override;
  void setStartText(const std::wstring& text) override;
  void enableStart(bool enable) override;
  // The destination box and the 保存到 button together.
  void enableDestination(bool enable) override;
  // The text of the destination box (which always holds `destination`).
  std::wstring destinationFolder() override;
  void showMessage(const std::wstring& text) override;
  // The caption, the status line, the progress bar and the dock's progress
  // (launcher_entry.h), which mirrors the bar, in one hand-off to the GUI thread.
  void showPoll(const PollShown& shown) override;
  // The dock's progress ends.
  void endProgress() override;
  // The desktop notifications go out only while the window is not the active one:
  // otherwise the player is looking at the window already.
  void notifyIfAway(const std::wstring& summary, const std::wstring& body) override;
  void endProcess(int code) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void createControls();
  void setPicture();
  void setDestination(const std::wstring& folder);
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

  std::unique_ptr<PlayerWorkflow> workflow_;  // null without an engine
  COrvelTransparentButton* advancedButton = nullptr;
  mutable std::mutex destinationMutex_;
  std::wstring destination;

  bool inCloseEvent_ = false;
  bool quitting_ = false;
};

}  // namespace kestrin
