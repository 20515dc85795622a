// The disk threads for the download's pace: two for a fast source from the first look,
// one once the payload has moved at a line's pace for a while.
#include <gtest/gtest.h>

#include <vector>

#include "engine/disk_thread_pace.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using Pace = DiskThreadPace;

struct Look {
  std::chrono::milliseconds at;
  std::int64_t bytesPerSecond;
  bool checking;
  int threads;  // wanted after this look
};

constexpr std::int64_t kFast = Pace::kFastBytesPerSecond;
constexpr std::int64_t kLine = 2 << 20;  // 2 MiB/s: a fast home line

TEST(DiskThreadPaceTest, OneThreadOnlyAfterTheRateStayedLowAndTwoAtOnceWhenItRises) {
  struct Case {
    const char* name;
    std::vector<Look> looks;
  };
  const std::vector<Case> cases = {
      {"a line's pace: one thread after three seconds of it",
       {{0ms, 0, false, 2}, {2900ms, kLine, false, 2}, {3000ms, kLine, false, 1}, {9000ms, kLine, false, 1}}},
      {"a fast source from the start keeps two",
       {{0ms, 0, false, 2}, {1000ms, kFast, false, 2}, {5000ms, kFast * 10, false, 2}}},
      {"a fast moment in between starts the three seconds again",
       {{0ms, kLine, false, 2}, {2500ms, kFast, false, 2}, {3500ms, kLine, false, 2}, {6400ms, kLine, false, 2},
        {6500ms, kLine, false, 1}}},
      {"back to two at the first fast look",
       {{0ms, 0, false, 2}, {3000ms, 0, false, 1}, {3100ms, kFast, false, 2}}},
      {"between half and the whole mark nothing changes, either way",
       {{0ms, kFast * 3 / 4, false, 2}, {10000ms, kFast * 3 / 4, false, 2}, {10100ms, 0, false, 2},
        {13100ms, 0, false, 1}, {13200ms, kFast * 3 / 4, false, 1}, {20000ms, kFast - 1, false, 1}}},
      {"a check keeps the threads it found and counts as no slow time",
       {{0ms, 0, true, 2}, {5000ms, 0, true, 2}, {5100ms, 0, false, 2}, {8000ms, 0, false, 2},
        {8100ms, 0, false, 1}, {9000ms, 0, true, 1}, {9100ms, kFast, true, 1}}},
  };
  const Pace::Clock::time_point start{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pace pace;
    EXPECT_EQ(pace.threads(), Pace::kFastThreads);
    for (const Look& look : c.looks) {
      SCOPED_TRACE(look.at.count());
      EXPECT_EQ(pace.threadsFor(look.bytesPerSecond, look.checking, start + look.at), look.threads);
      EXPECT_EQ(pace.threads(), look.threads);
    }
  }
}

}  // namespace
}  // namespace kestrin
