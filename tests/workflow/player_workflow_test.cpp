// The player's workflow without a window: a scripted engine behind it and a view that
// records what the player would see. The main path, a file error, a paused download, a
// failed start, and a close or a signal during the download.
#include "workflow/player_workflow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "recording_view.h"
#include "scripted_engine.h"
#include "trace_capture.h"
#include "wait_until.h"
#include "workflow/progress_format.h"

namespace kestrin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kMiB = 1048576;
const std::string kReady = "status:准备开始下载游戏安装包，请点击「开始」--->";
const std::string kFileErrorBox = "box:下载时发生文件错误，请检查磁盘空间和保存路径后点击「继续」重试。";

// Whether `expected` occur in `events` in this order (others may lie between).
::testing::AssertionResult inOrder(const std::vector<std::string>& events,
                                   std::initializer_list<std::string> expected) {
  auto at = events.begin();
  for (const auto& e : expected) {
    at = std::find(at, events.end(), e);
    if (at == events.end()) {
      std::string all;
      for (const auto& seen : events) all += "\n  " + seen;
      return ::testing::AssertionFailure() << "missing in order: " << e << "\nevents:" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

class PlayerWorkflowTest : public ::testing::Test {
 protected:
  PlayerWorkflowTest()
      : folder_(fs::temp_directory_path() / ("player-workflow-" + std::to_string(::getpid()))),
        view(utf8ToWide(folder_.string())) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::ofstream(folder_ / "Setup.exe") << "installer";
    engine.setFiles({{"readme.txt", 100}, {"Setup.exe", 4 * kMiB}});
  }
  ~PlayerWorkflowTest() override {
    // The monitor ends only at completion: complete whatever is left, then wait for every
    // worker before the workflow goes.
    engine.holdFinish = false;
    engine.complete = true;
    for (int i = 0; i < 1000 && workflow_ && workflow_->runningWorkers() > 0; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(!workflow_ || workflow_->runningWorkers() == 0);
    workflow_.reset();
    fs::remove_all(folder_);
  }

  // The workflow after its version check and free-space check: ready to start.
  PlayerWorkflow& ready() {
    WorkflowOptions options;
    options.freeMegabytes = [](const std::wstring&) { return 100000u; };
    options.startInstaller = [this](const std::wstring& path) {
      std::lock_guard<std::mutex> lock(launchedMutex_);
      launched_.push_back(wideToUtf8(path));
      return true;
    };
    workflow_ = std::make_unique<PlayerWorkflow>(engine, view, std::move(options));
    workflow_->begin();
    EXPECT_TRUE(view.waitFor(kReady));
    return *workflow_;
  }
  // The start press, and the start sequence through to the running download.
  void startDownload(PlayerWorkflow& workflow) {
    EXPECT_EQ(workflow.pressStart(), StartPress::Handled);
    ASSERT_TRUE(view.waitFor("start:暂停"));
  }
  // Waits (at most 10 s) until the workflow has polled the engine `more` times again.
  bool morePolls(int more) {
    const int until = engine.pollCalls.load() + more;
    return tools::waitUntil([&] { return engine.pollCalls.load() >= until; }, 10s);
  }
  std::vector<std::string> launched() {
    std::lock_guard<std::mutex> lock(launchedMutex_);
    return launched_;
  }

  fs::path folder_;
  ScriptedEngine engine;
  RecordingView view;
  TraceCapture trace;
  std::unique_ptr<PlayerWorkflow> workflow_;
  std::mutex launchedMutex_;
  std::vector<std::string> launched_;
};

TEST_F(PlayerWorkflowTest, MainPathFromVersionCheckToHandOff) {
  PlayerWorkflow& workflow = ready();
  startDownload(workflow);
  EXPECT_EQ(engine.startedIn(), folder_.string());
  engine.totalDone = 4 * kMiB + 100;
  ASSERT_TRUE(view.waitForPoll(100));
  engine.complete = true;
  ASSERT_TRUE(view.waitFor("end:0"));

  EXPECT_TRUE(inOrder(view.events(),
                      {"status:检查最新版本中......", "start:开始", "start-enabled", kReady,
                       "start-disabled", "destination-disabled", "status:检查保存路径",
                       "status:权限允许。", "status:下载中...", "start:暂停", "start-enabled",
                       "end-progress", "status:已完成", "notify:已完成", "start:安装",
                       "start-disabled", "status:正在启动游戏安装包，请稍等片刻...", "end:0"}));
  // Each poll is one hand-off to the view, caption, status line and progress together.
  const auto polls = view.starting("poll:");
  ASSERT_FALSE(polls.empty());
  const std::wstring done = formatSize(4 * kMiB + 100);
  EXPECT_EQ(polls.back(), "poll:(100.0%) 剩余...|" + wideToUtf8(done + L"/" + done) + " (100.0%) 速度: 0 Bps|100");
  EXPECT_EQ(view.starting("box:").size(), 0u);
  EXPECT_EQ(view.count("destination-enabled"), 0);  // the folder stays locked for the run
  EXPECT_EQ(engine.finishCalls.load(), 1);
  EXPECT_EQ(launched(), std::vector<std::string>{(folder_ / "Setup.exe").string()});
  EXPECT_TRUE(workflow.isInstallerLaunched());
  EXPECT_NE(trace.text().find("THREAD UPDATE: call askForInstall\n"), std::string::npos);
}

TEST_F(PlayerWorkflowTest, FileErrorPausesTellsThePlayerOnceAndResumeRetries) {
  PlayerWorkflow& workflow = ready();
  startDownload(workflow);
  engine.fileError = true;
  ASSERT_TRUE(view.waitFor(kFileErrorBox));
  EXPECT_EQ(engine.pauseCalls.load(), 1);
  EXPECT_TRUE(engine.paused.load());
  const auto urgent = view.starting("poll:");
  EXPECT_TRUE(inOrder(view.events(), {urgent.back(), "start:继续", "status:写入文件失败，请检查磁盘空间和保存路径",
                                      "notify:写入文件失败，请检查磁盘空间和保存路径", kFileErrorBox}));
  EXPECT_EQ(urgent.back().substr(urgent.back().size() - 7), "|urgent");

  // The error stands on further polls: no second pause, no second box.
  ASSERT_TRUE(morePolls(3));
  EXPECT_EQ(engine.pauseCalls.load(), 1);
  EXPECT_EQ(view.count(kFileErrorBox), 1);

  EXPECT_EQ(workflow.pressStart(), StartPress::Handled);  // Resume
  EXPECT_EQ(engine.resumeCalls.load(), 1);
  EXPECT_FALSE(engine.fileError.load());
  EXPECT_TRUE(inOrder(view.events(), {kFileErrorBox, "start:暂停", "status:下载中..."}));

  engine.complete = true;
  ASSERT_TRUE(view.waitFor("end:0"));
  EXPECT_EQ(view.count(kFileErrorBox), 1);
  EXPECT_EQ(launched().size(), 1u);
}

// A poll that would show what the window shows already is not handed to it: a download
// left paused would otherwise wake the window five times a second for hours.
TEST_F(PlayerWorkflowTest, PollsThatShowNothingNewLeaveTheViewAlone) {
  PlayerWorkflow& workflow = ready();
  startDownload(workflow);
  engine.totalDone = 2 * kMiB + 50;
  ASSERT_TRUE(view.waitForPoll(50));
  EXPECT_EQ(workflow.pressStart(), StartPress::Handled);  // Pause
  ASSERT_TRUE(engine.paused.load());
  // The rate sample and the estimate change on ticks 0 and 5 of every 10: past both,
  // then past one of them again.
  ASSERT_TRUE(morePolls(11));
  const std::size_t shown = view.starting("poll:").size();
  ASSERT_TRUE(morePolls(6));
  EXPECT_EQ(view.starting("poll:").size(), shown);

  engine.totalDone = 3 * kMiB + 75;  // something moves: the next poll shows it
  EXPECT_TRUE(view.waitForPoll(75));
}

TEST_F(PlayerWorkflowTest, FailedStartGivesTheFolderAndStartBackAndAPressRetries) {
  PlayerWorkflow& workflow = ready();
  engine.startResult = EngineResult::ListenFailed;
  EXPECT_EQ(workflow.pressStart(), StartPress::Handled);
  ASSERT_TRUE(view.waitFor("start-enabled", 2));
  EXPECT_TRUE(inOrder(view.events(), {kReady, "start-disabled", "destination-disabled", "status:下载中...",
                                      "result:1", "box:启动下载时发生错误", "destination-enabled",
                                      "start-enabled"}));
  EXPECT_FALSE(engine.started.load());
  EXPECT_TRUE(view.starting("poll:").empty());  // no progress monitor
  EXPECT_NE(trace.text().find("startDownloadThread: start failed with 1\n"), std::string::npos);

  engine.startResult = EngineResult::Ok;
  startDownload(workflow);
  EXPECT_EQ(engine.startCalls.load(), 2);
}

// A close before the end leaves the hand-off to whoever sees the file complete; a close
// while the monitor is inside finish starts the installer, and the monitor does not start
// it again; a signal at that moment starts none.
enum class Stop { Close, Signal };

struct CloseCase {
  const char* name;
  bool completeFirst;  // the monitor is inside finish when the player closes
  Stop stop;
  std::size_t launchesAtClose;
  std::size_t launchesAtEnd;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class CloseTest : public PlayerWorkflowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, TheInstallerStartsAtMostOnceAndOnlyAtTheEnd) {
  const CloseCase& c = GetParam();
  PlayerWorkflow& workflow = ready();
  startDownload(workflow);
  if (c.completeFirst) {
    engine.holdFinish = true;
    engine.complete = true;
    ASSERT_TRUE(view.waitFor("end-progress"));
  } else {
    engine.totalDone = (4 * kMiB + 100) / 4;
    ASSERT_TRUE(view.waitForPoll(25));
  }
  if (c.stop == Stop::Close) {
    workflow.installOnClose();
  } else {
    EXPECT_TRUE(workflow.refuseHandOff());
  }
  EXPECT_EQ(launched().size(), c.launchesAtClose);

  engine.holdFinish = false;
  engine.complete = true;
  ASSERT_TRUE(view.waitFor("end:0"));
  EXPECT_EQ(launched().size(), c.launchesAtEnd);
  EXPECT_EQ(engine.finishCalls.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, CloseTest,
    ::testing::Values(CloseCase{"CloseWhileDownloading", false, Stop::Close, 0, 1},
                      CloseCase{"SignalWhileDownloading", false, Stop::Signal, 0, 0},
                      CloseCase{"CloseWhileFinishing", true, Stop::Close, 1, 1},
                      CloseCase{"SignalWhileFinishing", true, Stop::Signal, 0, 0}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrin::test
