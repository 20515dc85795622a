// Workers hand their window changes to the GUI thread and wait for them.
#include <QLabel>
#include <QProgressBar>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog_template.h"
#include "app/gui_call_queue.h"
#include "app_fixture.h"

namespace kestrin::test {
namespace {

using WorkerCallsTest = MainDlgTest;

// Two workers write and read back the window at the same time; each read sees the
// write just made, since the GUI thread runs the jobs one at a time and each worker
// waits for its own.
TEST_F(WorkerCallsTest, ConcurrentWorkersSeeTheirOwnWrites) {
  auto dlg = makeDialog();
  constexpr int kRounds = 50;
  std::atomic<int> finished{0};
  std::atomic<int> mismatches{0};
  auto work = [&](int id, const std::wstring& prefix) {
    for (int i = 0; i < kRounds; ++i) {
      const std::wstring text = prefix + std::to_wstring(i);
      dlg->setControlText(id, text);
      if (dlg->controlText(id) != text) ++mismatches;
      dlg->setProgressPos(i);
      dlg->enableControl(kIdBtnStart, i % 2 == 0);
      dlg->setCaption(L"剩余" + std::to_wstring(i));
    }
    ++finished;
  };
  std::vector<std::thread> workers;
  workers.emplace_back(work, kIdStatusText, L"状态");
  workers.emplace_back(work, kIdBtnStart, L"按钮");
  const bool done = waitUntil([&] { return finished.load() == 2; });
  for (auto& w : workers) w.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(static_cast<QProgressBar*>(dlg->control(kIdProgress))->value(), kRounds - 1);
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("剩余%1").arg(kRounds - 1));
}

TEST_F(WorkerCallsTest, ProgressPositionStaysInRange) {
  auto dlg = makeDialog();
  auto* bar = static_cast<QProgressBar*>(dlg->control(kIdProgress));
  dlg->setProgressPos(100);
  EXPECT_EQ(bar->value(), 100);
  dlg->setProgressPos(250);
  EXPECT_EQ(bar->value(), 100);
  dlg->setProgressPos(-3);
  EXPECT_EQ(bar->value(), 0);
}

TEST(GuiCallQueueTest, ShutDownReleasesAWaitingWorkerWithoutRunningItsJob) {
  GuiCallQueue queue;
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    queue.run([&] { ran = true; });
    returned = true;
  });
  // The GUI thread does not drain; give the worker a moment to queue its job.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  queue.shutDown();
  worker.join();
  EXPECT_TRUE(returned.load());
  EXPECT_FALSE(ran.load());
  queue.run([&] { ran = true; });  // the GUI thread itself still runs at once
  EXPECT_TRUE(ran.load());
  QApplication::processEvents();  // the queued wake-up finds nothing
}

}  // namespace
}  // namespace kestrin::test
