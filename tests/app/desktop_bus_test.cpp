// The dock's progress and the desktop notifications as a desktop sees them, on a session
// bus of the test's own: a listener records the launcher entry's signals, a small service
// answers Notify and records the notifications.
#include <QProgressBar>
#include <QWidget>
#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <optional>

#include "bus_recorders.h"
#include "private_bus.h"
#include "workflow_fixture.h"

namespace kestrin::test {
namespace {

const QString kAppUri = QStringLiteral("application://kestrin-downloader.desktop");
const QString kEntryPath = QStringLiteral("/com/canonical/unity/launcherentry/kestrin_downloader");
constexpr const wchar_t* kCompleted = L"已完成";
constexpr const wchar_t* kFileError = L"写入文件失败，请检查磁盘空间和保存路径";
constexpr const wchar_t* kLaunchFailed = L"无法启动游戏安装包";

class DesktopBusTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    ASSERT_TRUE(bus_.ok()) << "no dbus-daemon";
    appBus_ = bus_.connect(QStringLiteral("app"));
    ASSERT_TRUE(appBus_->isConnected());
    launcher_.emplace(bus_.connect(QStringLiteral("dock")));
    ASSERT_TRUE(launcher_->ok());
  }
  // The installer the download verified, which the system then cannot start: its
  // interpreter is missing.
  void writeUnstartableInstaller() {
    std::ofstream(folder_ / "Setup.exe") << "#!/nonexistent/interpreter\n";
  }
  void TearDown() override {
    WorkflowTest::TearDown();  // the window goes before the bus it sends on
    notices_.reset();
    launcher_.reset();
  }

  void startNotificationService() {
    notices_ = std::make_unique<NotificationRecorder>(bus_.connect(QStringLiteral("notices")));
    ASSERT_TRUE(notices_->ok());
  }
  // A window that sends on the private bus; without `privateBus`, on the session bus.
  CMainDlg* startOnBus(bool privateBus = true) {
    MainDlgOptions options;
    if (privateBus) options.bus = *appBus_;
    options.launch.attempts = 1;
    options.launch.pause = std::chrono::milliseconds(0);
    return start(std::move(options));
  }
  // Makes the window the active one, or another window. Waits for the requested one to be
  // active, not only for a change: activations still pending from a closed box come first.
  void setActive(CMainDlg& dlg, bool active) {
    QWidget* wanted = &dlg;
    if (!active) {
      elsewhere_.show();
      wanted = &elsewhere_;
    }
    wanted->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == wanted; }));
    ASSERT_EQ(dlg.isActiveWindow(), active);
  }
  // Ready, Start, and the progress bar through `percents`.
  void startAndProgress(CMainDlg& dlg, std::initializer_list<int> percents) {
    ASSERT_TRUE(ready(dlg));
    choose(dlg, folder_);
    dlg.OnBnClickedBtnstart();
    ASSERT_TRUE(waitUntil([&] { return startText(dlg) == L"暂停"; }));
    for (int percent : percents) progressTo(dlg, percent);
  }
  void progressTo(CMainDlg& dlg, int percent) {
    const std::int64_t total = engine.poll().totalSize;
    engine.totalDone = (total * percent + 99) / 100;
    ASSERT_TRUE(waitUntil([&] { return dlg.findChild<QProgressBar*>()->value() == percent; }));
  }
  // A file error that the player is told of and resumes from.
  void fileErrorAndResume(CMainDlg& dlg, BoxCloser& player, bool active) {
    const std::size_t boxes = player.texts().size();
    engine.fileError = true;
    ASSERT_TRUE(waitUntil([&] { return player.texts().size() > boxes && startText(dlg) == L"继续"; }));
    setActive(dlg, active);  // the closed box gave the activation back to the window
    dlg.OnBnClickedBtnstart();
    ASSERT_EQ(startText(dlg), L"暂停");
  }
  void complete() {
    engine.complete = true;
    ASSERT_TRUE(waitUntil([&] { return endedWith.load() == 0; }));
  }
  // Everything the window sent has been recorded.
  void drain() { ASSERT_TRUE(drainBus(*appBus_, *launcher_, notices_.get())); }

  std::vector<std::wstring> summaries() const {
    std::vector<std::wstring> list;
    for (const auto& n : notices_->notices()) list.push_back(n.summary.toStdWString());
    return list;
  }

  PrivateBus bus_;
  std::optional<QDBusConnection> appBus_;
  std::optional<LauncherRecorder> launcher_;
  std::unique_ptr<NotificationRecorder> notices_;
  QWidget elsewhere_;
};

// The updates end with exactly one that hides the progress, and every other one shows it.
testing::AssertionResult endsOnce(const std::vector<LauncherRecorder::Update>& updates) {
  if (updates.empty()) return testing::AssertionFailure() << "no update";
  for (std::size_t i = 0; i + 1 < updates.size(); ++i) {
    if (!updates[i].visible()) return testing::AssertionFailure() << "update " << i << " hides";
  }
  if (updates.back().visible()) return testing::AssertionFailure() << "the last update shows";
  return testing::AssertionSuccess();
}

TEST_F(DesktopBusTest, DockProgressRisesOnChangeAsksForAttentionOnAFileErrorAndEnds) {
  BoxCloser player;
  CMainDlg* dlg = startOnBus();
  startAndProgress(*dlg, {10, 40});
  fileErrorAndResume(*dlg, player, true);
  progressTo(*dlg, 70);
  progressTo(*dlg, 100);
  complete();
  dlg->CloseDialog(2);  // closing after the end sends nothing more
  drain();

  const auto& updates = launcher_->updates();
  ASSERT_TRUE(endsOnce(updates));
  std::vector<int> shown;
  bool urgentSeen = false;
  for (std::size_t i = 0; i < updates.size(); ++i) {
    const auto& u = updates[i];
    EXPECT_EQ(u.path, kEntryPath);
    EXPECT_EQ(u.appUri, kAppUri);
    if (!u.visible()) continue;
    const bool urgent = u.properties.value(QStringLiteral("urgent")).toBool();
    urgentSeen = urgentSeen || urgent;
    // The file error stops the download at 40 percent; the resume clears the urgency.
    if (urgent) {
      EXPECT_DOUBLE_EQ(u.progress(), 0.4);
    }
    const int percent = qRound(u.progress() * 100);
    if (i > 0 && updates[i - 1].visible()) {
      // Sent only on a change: the same percent twice in a row only with the urgency changed.
      const bool urgencyChanged =
          updates[i - 1].properties.value(QStringLiteral("urgent")).toBool() != urgent;
      EXPECT_TRUE(percent != shown.back() || urgencyChanged) << i;
      EXPECT_GE(percent, shown.back()) << i;
    }
    shown.push_back(percent);
  }
  EXPECT_TRUE(urgentSeen);
  for (int percent : {10, 40, 70, 100}) {
    EXPECT_NE(std::find(shown.begin(), shown.end(), percent), shown.end()) << percent;
  }
  EXPECT_EQ(shown.back(), 100);
  EXPECT_FALSE(updates.back().properties.value(QStringLiteral("urgent")).toBool());
}

TEST_F(DesktopBusTest, ClosingTheWindowEndsTheDockProgressForGood) {
  CMainDlg* dlg = startOnBus();
  startAndProgress(*dlg, {30});
  ASSERT_TRUE(waitUntil([&] {
    const auto& updates = launcher_->updates();
    return !updates.empty() && qRound(updates.back().progress() * 100) == 30;
  }));
  dlg->CloseDialog(2);
  // The monitor goes on polling after the window closed; none of it reaches the dock.
  progressTo(*dlg, 60);
  complete();
  drain();
  ASSERT_TRUE(endsOnce(launcher_->updates()));
  EXPECT_DOUBLE_EQ(launcher_->updates().back().progress(), 0.3);
}

enum class Stop { Complete, FileError, InstallerFails };

struct NoticeCase {
  const char* name;
  Stop stop;
  bool active;  // the window is the active one
  std::vector<const wchar_t*> summaries;
};

// The case's name in test listings (and in CTest's names), not its bytes.
void PrintTo(const NoticeCase& c, std::ostream* out) { *out << c.name; }

class DesktopNoticeTest : public DesktopBusTest, public testing::WithParamInterface<NoticeCase> {};

TEST_P(DesktopNoticeTest, NotifiesOnlyWhileTheWindowIsNotActive) {
  const NoticeCase& c = GetParam();
  startNotificationService();
  // A destination with a markup character: the body names the installer's path.
  fs::remove_all(folder_);
  folder_ += "-R&D";
  fs::create_directories(folder_);
  if (c.stop == Stop::InstallerFails) writeUnstartableInstaller();
  BoxCloser player;
  CMainDlg* dlg = startOnBus();
  startAndProgress(*dlg, {50});
  setActive(*dlg, c.active);
  if (c.stop == Stop::FileError) fileErrorAndResume(*dlg, player, c.active);
  complete();
  drain();

  std::vector<std::wstring> expected(c.summaries.begin(), c.summaries.end());
  EXPECT_EQ(summaries(), expected);
  const std::wstring installer = utf8ToWide((folder_ / "Setup.exe").string());
  for (const auto& n : notices_->notices()) {
    EXPECT_EQ(n.appName, QStringLiteral("Drovana下载器"));
    EXPECT_EQ(n.icon, QStringLiteral("kestrin-downloader"));
    EXPECT_EQ(n.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("kestrin-downloader"));
    const std::wstring summary = n.summary.toStdWString();
    if (summary == kFileError) {
      EXPECT_EQ(n.body.toStdWString(), player.texts().at(0));  // the box's own words
    } else if (summary == kLaunchFailed) {
      EXPECT_EQ(n.body, QString::fromStdWString(player.texts().back()).toHtmlEscaped());
      EXPECT_EQ(player.texts().back(), L"无法启动游戏安装包，请手动运行：" + installer);
    } else {
      EXPECT_EQ(n.body, QStringLiteral("游戏安装包已下载完成，即将启动安装。"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, DesktopNoticeTest,
    testing::Values(NoticeCase{"CompletedAway", Stop::Complete, false, {kCompleted}},
                    NoticeCase{"CompletedWatched", Stop::Complete, true, {}},
                    NoticeCase{"FileErrorAway", Stop::FileError, false, {kFileError, kCompleted}},
                    NoticeCase{"FileErrorWatched", Stop::FileError, true, {}},
                    NoticeCase{"InstallerFailsAway", Stop::InstallerFails, false,
                               {kCompleted, kLaunchFailed}},
                    NoticeCase{"InstallerFailsWatched", Stop::InstallerFails, true, {}}),
    [](const testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.name); });

// Without a notification service, or without any bus, the run ends as it would otherwise:
// each of the three notifications is asked for (the window is not active) and nothing
// waits for one.
class DesktopWithoutNoticesTest : public DesktopBusTest {
 protected:
  void runToAFailedInstaller(bool privateBus) {
    writeUnstartableInstaller();
    BoxCloser player;
    CMainDlg* dlg = startOnBus(privateBus);
    startAndProgress(*dlg, {50});
    setActive(*dlg, false);
    fileErrorAndResume(*dlg, player, false);
    complete();
    EXPECT_EQ(player.texts().size(), 2u);  // the file error's box and the installer's
    const std::vector<std::string> lines = trace.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return line.find("CMainDlg::notifyIfAway") != std::string::npos;
                            }),
              3);
    drain();
  }
};

TEST_F(DesktopWithoutNoticesTest, NoNotificationService) {
  runToAFailedInstaller(true);
  EXPECT_TRUE(endsOnce(launcher_->updates()));
}

TEST_F(DesktopWithoutNoticesTest, NoSessionBus) {
  runToAFailedInstaller(false);
  EXPECT_TRUE(launcher_->updates().empty());  // the window had no bus to send on
}

}  // namespace
}  // namespace kestrin::test
