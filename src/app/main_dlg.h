#pragma once
// The main window: the picture, the progress bar, the status line, the Start button and
// the destination box with its picker.
//
// Every widget belongs to the GUI thread. Workers change the window only through the
// operations marked "any thread", which run the change on the GUI thread and wait for
// it, as a sent window message would.
#include <QDialog>
#include <QImage>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "app/destination_chooser.h"
#include "engine/engine_api.h"

namespace kestrin {

class COrvelTransparentButton;
class GuiCallQueue;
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
  void quit(int nVal);
  // Compares what is still missing with the free space of the destination and sets the
  // Start button; the engine-driven check comes with the workflow.
  bool checkFreeSpace();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void createControls();
  void setPicture();
  void setDestination(const std::wstring& folder);

  EngineApi* engine_;
  MainDlgOptions options_;
  GuiCallQueue* calls_;
  std::map<int, QWidget*> controls_;
  PictureControl* picture_ = nullptr;

  std::atomic<bool> installerLaunched{false};
  COrvelTransparentButton* advancedButton = nullptr;
  mutable std::mutex destinationMutex_;
  std::wstring destination;

  bool inCloseEvent_ = false;
  bool quitting_ = false;
};

}  // namespace kestrin
