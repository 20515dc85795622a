// The disk threads for the download's pace: none at a line's pace, two for a fast source
// from its first fast look, one once the payload has moved slowly again for a while.
#include <gtest/gtest.h>

#include <vector>

#include "engine/disk_thread_pace.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using Pace = DiskThreadPace;

// One step of a scripted run: the values handed to threadsFor and the answer expected. The thread
// count depends on the looks before it, so a case lists its looks in rising time order and none
// can be read alone.
struct Look {
  std::chrono::milliseconds at;
  std::int64_t bytesPerSecond;
  bool checking;
  int threads;  // wanted after this look
};

constexpr std::int64_t kFast = Pace::kFastBytesPerSecond;
// Has to stay below half of kFast: the cases count this pace as slow, and from half the mark up to
// the mark a look changes nothing.
constexpr std::int64_t kLine = 2 << 20;  // 2 MiB/s: a fast home line

TEST(DiskThreadPaceTest, NoneAtALinesPaceTwoWhenFastOneAfterThat) {
  struct Case {
    const char* name;
    std::vector<Look> looks;
  };
  // The slow time runs from the first slow look, not from the last fast one. In the second fast
  // case it starts at 100 ms, so the look at 3000 ms (2900 ms in) still wants two threads and the
  // one at 3100 ms wants one.
  const std::vector<Case> cases = {
      {"a line's pace needs no thread",
       {{0ms, 0, false, 0}, {2900ms, kLine, false, 0}, {9000ms, kLine, false, 0}}},
      {"a fast source: two at its first fast look, kept while it is fast",
       {{0ms, 0, false, 0}, {40ms, kFast, false, 2}, {5000ms, kFast * 10, false, 2}}},
      {"after a fast part, one once the pace has been a line's for three seconds",
       {{0ms, kFast, false, 2}, {100ms, kLine, false, 2}, {3000ms, kLine, false, 2}, {3100ms, kLine, false, 1},
        {9000ms, kLine, false, 1}}},
      {"a fast moment in between starts the three seconds again",
       {{0ms, kFast, false, 2}, {100ms, kLine, false, 2}, {2500ms, kFast, false, 2}, {3500ms, kLine, false, 2},
        {6400ms, kLine, false, 2}, {6500ms, kLine, false, 1}}},
      {"back to two at the first fast look, and never back to none",
       {{0ms, kFast, false, 2}, {100ms, 0, false, 2}, {3100ms, 0, false, 1}, {3200ms, kFast, false, 2},
        {3300ms, 0, false, 2}, {6300ms, 0, false, 1}, {60000ms, 0, false, 1}}},
      {"between half and the whole mark nothing changes, either way",
       {{0ms, kFast, false, 2}, {100ms, kFast * 3 / 4, false, 2}, {10000ms, kFast * 3 / 4, false, 2},
        {10100ms, 0, false, 2}, {13100ms, 0, false, 1}, {13200ms, kFast * 3 / 4, false, 1},
        {20000ms, kFast - 1, false, 1}}},
      {"a check keeps the threads it found and counts as no slow time",
       {{0ms, 0, true, 0}, {5000ms, kFast, true, 0}, {5100ms, kFast, false, 2}, {5200ms, 0, true, 2},
        {9000ms, 0, true, 2}, {9100ms, 0, false, 2}, {12000ms, 0, false, 2}, {12100ms, 0, false, 1}}},
  };
  // The clock is never read: each look passes its own time, so a minute of looks costs no waiting.
  const Pace::Clock::time_point start{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, since the count and the slow time carry over between looks.
    Pace pace;
    EXPECT_EQ(pace.threads(), Pace::kStartThreads);
    for (const Look& look : c.looks) {
      SCOPED_TRACE(look.at.count());
      EXPECT_EQ(pace.threadsFor(look.bytesPerSecond, look.checking, start + look.at), look.threads);
      EXPECT_EQ(pace.threads(), look.threads);
    }
  }
}

}  // namespace
}  // namespace kestrin
