#pragma once
// The player's workflow against a scripted engine: a window driven by it, a destination
// folder of the test's own, and a stand-in for the player who closes message boxes.
#include <unistd.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_template.h"
#include "app_fixture.h"
#include "common/text.h"
#include "scripted_engine.h"

namespace kestrin::test {

namespace fs = std::filesystem;

constexpr std::int64_t kMiB = 1048576;

// Plays the player for message boxes: records each box's text and presses OK.
class BoxCloser {
 public:
  BoxCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      texts_.push_back(box->text().toStdWString());
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start(20);
  }
  const std::vector<std::wstring>& texts() const { return texts_; }

 private:
  QTimer timer_;
  std::vector<std::wstring> texts_;
};

class WorkflowTest : public MainDlgTest {
 protected:
  void SetUp() override {
    MainDlgTest::SetUp();
    folder_ = fs::temp_directory_path() / ("workflow-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    engine.setFiles({{"readme.txt", 100}, {"Setup.exe", 4 * kMiB}});
  }
  void TearDown() override {
    // The window goes only once its workers have returned.
    if (dlg_) {
      EXPECT_TRUE(waitUntil([&] { return dlg_->runningWorkers() == 0; }));
    }
    dlg_.reset();
    MainDlgTest::TearDown();
    fs::remove_all(folder_);
  }

  // A window driven by `engine`; the version check starts at once.
  CMainDlg* start(MainDlgOptions options = {}) {
    options.endProcess = [this](int code) { endedWith = code; };
    dlg_ = makeDialog(std::move(options), &engine);
    dlg_->show();
    return dlg_.get();
  }
  void choose(CMainDlg& dlg, const fs::path& folder) {
    choice = utf8ToWide(folder.string());
    dlg.OnBnClickedPath();
  }
  bool startEnabled(CMainDlg& dlg) { return dlg.control(kIdBtnStart)->isEnabled(); }
  std::wstring startText(CMainDlg& dlg) { return dlg.controlText(kIdBtnStart); }
  std::wstring status(CMainDlg& dlg) { return dlg.controlText(kIdStatusText); }
  bool traced(const std::string& line) { return trace.text().find(line) != std::string::npos; }
  // Waits until the version check has ended with Start enabled and the ready text shown.
  bool ready(CMainDlg& dlg) {
    return waitUntil([&] {
      return dlg.runningWorkers() == 0 && startEnabled(dlg) &&
             status(dlg) == L"准备开始下载游戏安装包，请点击「开始」--->";
    });
  }

  ScriptedEngine engine;
  std::unique_ptr<CMainDlg> dlg_;
  fs::path folder_;
  std::atomic<int> endedWith{-1};
};

}  // namespace kestrin::test
