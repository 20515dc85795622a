// The player's workflow with a scripted engine: the version check, the free-space check,
// the Start button's decisions, the start sequence's checks, the progress monitor and
// the hand-off to the installer.
#include <QLabel>
#include <QProgressBar>
#include <csignal>
#include <fstream>
#include <mutex>
#include <ostream>

#include "workflow_fixture.h"

namespace kestrin::test {
namespace {

TEST_F(WorkflowTest, FailedVersionCheckTellsThePlayerAndKeepsStartDisabled) {
  engine.initResult = EngineResult::ServerFailed;
  BoxCloser player;
  CMainDlg* dlg = start();
  ASSERT_TRUE(waitUntil([&] { return !player.texts().empty(); }));
  EXPECT_EQ(player.texts()[0], L"无法获取到最新版本，请稍后再试。");
  EXPECT_EQ(status(*dlg), L"服务器不可用");
  EXPECT_FALSE(startEnabled(*dlg));
  const auto hosts = engine.initHosts();
  ASSERT_EQ(hosts.size(), 2u);  // the built-in address, then an empty one
  EXPECT_FALSE(hosts[0].empty());
  EXPECT_EQ(hosts[1], "");
}

TEST_F(WorkflowTest, FreeSpaceDecidesWhetherStartIsEnabled) {
  CMainDlg* dlg = start();
  ASSERT_TRUE(ready(*dlg));
  EXPECT_EQ(dlg->lastVersionResult(), EngineResult::Ok);

  // A torrent no volume can hold: the status names its size and Start is disabled.
  engine.setFiles({{"Setup.exe", std::int64_t{1} << 60}});
  choose(*dlg, folder_);
  EXPECT_FALSE(startEnabled(*dlg));
  EXPECT_EQ(status(*dlg), L"磁盘空间不足，此文件需要1.09951e+12MB.请选择其他路径");
  EXPECT_EQ(startText(*dlg), L"开始");
}

TEST_F(WorkflowTest, RefusedDestinationsShowTheirBoxesAndLeaveStartEnabled) {
  BoxCloser player;
  CMainDlg* dlg = start();
  ASSERT_TRUE(ready(*dlg));
  const struct {
    std::wstring folder;
    const wchar_t* box;
    const wchar_t* status;
  } cases[] = {
      {L"", L"请选择有效路径", L"目标路径无效"},
      {utf8ToWide((folder_ / "missing" / "child").string()), L"没有权限访问该路径，请选择其他路径",
       L"权限不足"},
      {L"/proc", L"没有该路径写权限，请选择其他路径。", L"权限不足"},
  };
  for (const auto& c : cases) {
    const std::size_t seen = player.texts().size();
    dlg->setControlText(kIdDestination, c.folder);
    dlg->OnBnClickedBtnstart();
    ASSERT_TRUE(waitUntil([&] { return player.texts().size() > seen && startEnabled(*dlg); }));
    EXPECT_EQ(player.texts().back(), c.box);
    EXPECT_EQ(status(*dlg), c.status);
    EXPECT_FALSE(engine.started.load());
  }
  EXPECT_TRUE(traced("Start is clicked\n"));
}

// While the start worker runs, neither the folder nor a second start can be asked for;
// a start that fails gives both back.
TEST_F(WorkflowTest, StartUnderWayLocksTheFolderAndAFailedStartGivesItBack) {
  BoxCloser player;
  CMainDlg* dlg = start();
  ASSERT_TRUE(ready(*dlg));
  choose(*dlg, folder_);
  engine.startResult = EngineResult::ListenFailed;
  engine.holdStart = true;
  static_cast<QPushButton*>(dlg->control(kIdBtnStart))->click();
  ASSERT_TRUE(waitUntil([&] { return engine.startCalls.load() == 1; }));
  EXPECT_FALSE(startEnabled(*dlg));
  EXPECT_FALSE(dlg->control(kIdBtnPath)->isEnabled());
  EXPECT_FALSE(dlg->control(kIdDestination)->isEnabled());

  engine.holdStart = false;
  ASSERT_TRUE(waitUntil([&] { return !player.texts().empty() && startEnabled(*dlg); }));
  EXPECT_EQ(player.texts().back(), L"启动下载时发生错误");
  EXPECT_TRUE(dlg->control(kIdBtnPath)->isEnabled());
  EXPECT_TRUE(dlg->control(kIdDestination)->isEnabled());
  EXPECT_EQ(engine.startCalls.load(), 1);
  EXPECT_FALSE(engine.started.load());
}

TEST_F(WorkflowTest, StartPauseResumeCompleteAndHandOver) {
  std::ofstream(folder_ / "Setup.exe") << "#!/bin/sh\necho installed > \"$PWD/installed\"\n";
  CMainDlg* dlg = start();
  ASSERT_TRUE(ready(*dlg));
  choose(*dlg, folder_);
  engine.totalDone = 2 * kMiB;

  static_cast<QPushButton*>(dlg->control(kIdBtnStart))->click();
  ASSERT_TRUE(waitUntil([&] { return startText(*dlg) == L"暂停" && startEnabled(*dlg); }));
  EXPECT_EQ(engine.startedIn(), folder_.string());
  EXPECT_FALSE(dlg->control(kIdBtnPath)->isEnabled());
  EXPECT_FALSE(dlg->control(kIdDestination)->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return dlg->windowTitle().startsWith(QStringLiteral("(")); }));

  static_cast<QPushButton*>(dlg->control(kIdBtnStart))->click();
  EXPECT_EQ(startText(*dlg), L"继续");
  EXPECT_TRUE(engine.paused.load());
  ASSERT_TRUE(waitUntil([&] { return dlg->windowTitle().startsWith(QStringLiteral("已暂停")); }));

  static_cast<QPushButton*>(dlg->control(kIdBtnStart))->click();
  EXPECT_EQ(startText(*dlg), L"暂停");
  EXPECT_FALSE(engine.paused.load());

  engine.totalDone = 4 * kMiB + 100;
  ASSERT_TRUE(waitUntil([&] { return dlg->findChild<QProgressBar*>()->value() == 100; }));
  engine.complete = true;
  ASSERT_TRUE(waitUntil([&] { return endedWith.load() == 0; }));
  EXPECT_EQ(engine.finishCalls.load(), 1);
  EXPECT_EQ(startText(*dlg), L"安装");
  EXPECT_FALSE(startEnabled(*dlg));
  EXPECT_EQ(status(*dlg), L"正在启动游戏安装包，请稍等片刻...");
  EXPECT_TRUE(dlg->isInstallerLaunched());
  ASSERT_TRUE(waitUntil([&] { return fs::exists(folder_ / "installed"); }));

  const std::string text = trace.text();
  const std::string order[] = {"Start is clicked", "Pause is clicked", "Resume is clicked",
                               "THREAD UPDATE: call askForInstall",
                               "Enter CMainDlg::launchInstaller", "is existed", "launch:"};
  std::size_t at = 0;
  for (const auto& line : order) {
    const auto found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << text;
    at = found;
  }
}

TEST_F(WorkflowTest, InstallPressSavesTheDestinationLaunchesAndCloses) {
  std::ofstream(folder_ / "Setup.exe") << "#!/bin/sh\necho installed > \"$PWD/installed\"\n";
  ASSERT_EQ(engine.start(folder_.string()), EngineResult::Ok);
  engine.complete = true;
  CMainDlg* dlg = start();
  choose(*dlg, folder_);
  dlg->OnBnClickedBtnstart();
  EXPECT_TRUE(traced("Install is clicked: About to call CloseDialog(0)\n"));
  EXPECT_TRUE(traced("About to call askForInstall\n"));
  EXPECT_TRUE(traced("CMainDlg::quit with nVal=0\n"));
  EXPECT_EQ(savedDestination(), std::optional<std::string>(folder_.string()));
  ASSERT_TRUE(waitUntil([&] { return fs::exists(folder_ / "installed"); }));

  // Closing again does not start the installer a second time.
  const std::size_t launches = trace.text().find("launch:");
  dlg->CloseDialog(2);
  EXPECT_EQ(trace.text().find("launch:", launches + 1), std::string::npos);
}

// However the hand-off is asked for, the installer starts at most once. Two Start presses
// before the event loop has run (a double click, a held Enter) run one start and one
// progress monitor. A close while the monitor is inside finish (the report, the background
// seeding) starts the installer, as the close box does once the file is complete, and the
// monitor, leaving finish, does not start it again. A signal at that moment starts none.
enum class Ask { TwoPresses, CloseWhileFinishing, SignalWhileFinishing };

struct HandOffCase {
  const char* name;
  Ask ask;
  int launches;
};

// The case's name in test listings (and in CTest's names).
void PrintTo(const HandOffCase& c, std::ostream* out) { *out << c.name; }

class HandOffTest : public WorkflowTest, public testing::WithParamInterface<HandOffCase> {};

TEST_P(HandOffTest, TheInstallerStartsAtMostOnce) {
  const HandOffCase& c = GetParam();
  std::ofstream(folder_ / "Setup.exe") << "#!/bin/sh\necho run >> \"$PWD/runs\"\n";
  CMainDlg* dlg = start();
  ASSERT_TRUE(ready(*dlg));
  choose(*dlg, folder_);
  engine.complete = true;  // complete as soon as it is started
  auto* button = static_cast<QPushButton*>(dlg->control(kIdBtnStart));
  if (c.ask == Ask::TwoPresses) {
    button->click();
    button->click();  // the start worker is still waiting to disable the button
  } else {
    engine.holdFinish = true;
    button->click();
    ASSERT_TRUE(waitUntil([&] { return engine.finishCalls.load() == 1; }));
    if (c.ask == Ask::CloseWhileFinishing) {
      dlg->close();
    } else {
      dlg->closeOnSignal(SIGTERM);
    }
    EXPECT_TRUE(traced("CMainDlg::quit with nVal=2\n"));
    engine.holdFinish = false;
  }
  ASSERT_TRUE(waitUntil([&] { return endedWith.load() == 0 && dlg->runningWorkers() == 0; }));

  EXPECT_EQ(engine.startCalls.load(), 1);
  EXPECT_EQ(engine.finishCalls.load(), 1);
  // Every start of the installer is traced before it is made.
  const std::string text = trace.text();
  int launches = 0;
  for (auto at = text.find("launch:"); at != std::string::npos; at = text.find("launch:", at + 1)) {
    ++launches;
  }
  EXPECT_EQ(launches, c.launches) << text;
  if (c.launches > 0) {
    EXPECT_TRUE(waitUntil([&] { return fs::exists(folder_ / "runs"); }));
  } else {
    EXPECT_FALSE(fs::exists(folder_ / "runs"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Asks, HandOffTest,
    testing::Values(HandOffCase{"TwoPressesBeforeTheLoopRuns", Ask::TwoPresses, 1},
                    HandOffCase{"CloseWhileFinishing", Ask::CloseWhileFinishing, 1},
                    HandOffCase{"SignalWhileFinishing", Ask::SignalWhileFinishing, 0}),
    [](const testing::TestParamInfo<HandOffCase>& info) { return std::string(info.param.name); });

// Only the file the download verified is started. One put in its place afterwards (here
// while finish seeds) is refused as a missing installer is: the waiting text stays and
// nothing runs.
TEST_F(WorkflowTest, InstallerReplacedAfterVerificationIsNotStarted) {
  std::ofstream(folder_ / "Setup.exe") << "#!/bin/sh\necho run >> \"$PWD/runs\"\n";
  CMainDlg* dlg = start();
  ASSERT_TRUE(ready(*dlg));
  choose(*dlg, folder_);
  engine.complete = true;
  engine.holdFinish = true;
  static_cast<QPushButton*>(dlg->control(kIdBtnStart))->click();
  ASSERT_TRUE(waitUntil([&] { return engine.finishCalls.load() == 1; }));
  // Same name, same bytes, another file.
  std::ofstream(folder_ / "Setup.exe.new") << "#!/bin/sh\necho run >> \"$PWD/runs\"\n";
  fs::rename(folder_ / "Setup.exe.new", folder_ / "Setup.exe");
  engine.holdFinish = false;
  ASSERT_TRUE(waitUntil([&] { return endedWith.load() == 0 && dlg->runningWorkers() == 0; }));

  EXPECT_TRUE(traced("is not the file downloaded"));
  EXPECT_FALSE(traced("launch:"));
  EXPECT_EQ(status(*dlg), L"正在启动游戏安装包，请稍等片刻...");
  EXPECT_FALSE(fs::exists(folder_ / "runs"));
}

TEST_F(WorkflowTest, FileErrorPausesAndTellsThePlayerAndResumeRetries) {
  BoxCloser player;
  CMainDlg* dlg = start();
  ASSERT_TRUE(ready(*dlg));
  choose(*dlg, folder_);
  dlg->OnBnClickedBtnstart();
  ASSERT_TRUE(waitUntil([&] { return startText(*dlg) == L"暂停"; }));

  engine.fileError = true;
  ASSERT_TRUE(waitUntil([&] { return !player.texts().empty(); }));
  EXPECT_EQ(player.texts()[0], L"下载时发生文件错误，请检查磁盘空间和保存路径后点击「继续」重试。");
  ASSERT_TRUE(waitUntil([&] { return startText(*dlg) == L"继续"; }));
  EXPECT_TRUE(engine.paused.load());

  dlg->OnBnClickedBtnstart();  // Resume clears the error
  EXPECT_FALSE(engine.fileError.load());
  EXPECT_EQ(startText(*dlg), L"暂停");

  engine.complete = true;
  ASSERT_TRUE(waitUntil([&] { return endedWith.load() == 0; }));
  EXPECT_EQ(player.texts().size(), 1u);
}

}  // namespace
}  // namespace kestrin::test
