// The upkeep's thread: it rests as long as its task's last run asked, a nudge cuts a rest
// short, and stopping never waits out a rest. Each rest here is an hour, so that any run
// seen within the tests' seconds came from the nudge, not from the clock.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/periodic_worker.h"
#include "wait_until.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using tools::waitUntil;

TEST(PeriodicWorkerTest, RestsAsTheTaskAsksAndANudgeCutsTheRestShort) {
  std::atomic<int> runs{0};
  PeriodicWorker worker;
  worker.start(
      [&] {
        ++runs;
        return std::chrono::milliseconds(1h);
      },
      0ms);
  ASSERT_TRUE(waitUntil([&] { return runs.load() == 1; }, 10s));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(runs.load(), 1) << "ran again before its hour's rest was over";

  for (int nudges = 1; nudges <= 3; ++nudges) {
    worker.nudge();
    ASSERT_TRUE(waitUntil([&] { return runs.load() == 1 + nudges; }, 10s)) << "nudge " << nudges;
  }

  const auto before = std::chrono::steady_clock::now();
  worker.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  worker.nudge();  // not running: nothing happens
  EXPECT_EQ(runs.load(), 4);
}

TEST(PeriodicWorkerTest, ANudgeBeforeAStartIsNotCarriedIntoIt) {
  std::atomic<int> runs{0};
  PeriodicWorker worker;
  worker.nudge();
  worker.start(
      [&] {
        ++runs;
        return std::chrono::milliseconds(1h);
      },
      1h);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(runs.load(), 0);
  worker.stop();
}

}  // namespace
}  // namespace kestrin
