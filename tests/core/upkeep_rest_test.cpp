// The upkeep's rest between two looks: quick until the first bytes move, then set by the
// pace so that the memory maps are closed every few MiB.
#include <gtest/gtest.h>

#include <vector>

#include "engine/upkeep_rest.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using Rest = UpkeepRest;

constexpr std::int64_t kPerLook = 2 << 20;

struct Look {
  std::chrono::milliseconds at;
  std::int64_t through;
  std::chrono::milliseconds rest;  // expected after this look
};

TEST(UpkeepRestTest, QuickUntilBytesMoveThenByThePace) {
  struct Case {
    const char* name;
    std::vector<Look> looks;
  };
  const std::vector<Case> cases = {
      {"quick looks until the first bytes, then the pace: 2 MiB in 20 ms asks for 20 ms",
       {{0ms, 0, Rest::kStarting}, {20ms, 0, Rest::kStarting}, {40ms, kPerLook, 20ms}, {60ms, 2 * kPerLook, 20ms}}},
      {"a line's pace rests the longest",
       {{0ms, 0, Rest::kStarting}, {500ms, 100000, Rest::kLongest}, {650ms, 120000, Rest::kLongest}}},
      {"faster than a MiB a millisecond rests the shortest",
       {{0ms, 0, Rest::kStarting}, {20ms, 40 * kPerLook, Rest::kShortest}}},
      {"what a resumed download had done is not its pace",
       {{0ms, 900 * kPerLook, Rest::kStarting}, {20ms, 900 * kPerLook, Rest::kStarting}}},
      {"nobody to download from: quick looks for the first three seconds only",
       {{0ms, 0, Rest::kStarting}, {2980ms, 0, Rest::kStarting}, {3000ms, 0, Rest::kLongest},
        {3150ms, 0, Rest::kLongest}}},
      {"a look that finds nothing new rests twice the last rest, up to the longest, until bytes move again",
       {{0ms, 0, Rest::kStarting}, {20ms, kPerLook, 20ms}, {40ms, kPerLook, 40ms}, {80ms, kPerLook, 80ms},
        {160ms, kPerLook, Rest::kLongest}, {310ms, kPerLook, Rest::kLongest}, {330ms, 2 * kPerLook, 20ms}}},
      {"at a line's pace a stall rests the longest at once",
       {{0ms, 0, Rest::kStarting}, {500ms, 100000, Rest::kLongest}, {650ms, 100000, Rest::kLongest}}},
      {"bytes going down (a check after lost files) count as nothing new",
       {{0ms, 0, Rest::kStarting}, {20ms, 10 * kPerLook, Rest::kShortest}, {30ms, 0, 20ms}}},
  };
  const Rest::Clock::time_point start = Rest::Clock::time_point{} + 1h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rest rest(kPerLook);
    for (const Look& look : c.looks) {
      SCOPED_TRACE(look.at.count());
      EXPECT_EQ(rest.after(look.through, start + look.at), look.rest);
    }
  }
}

// Fast while the rests are short: the upkeep then reads a status that shows nothing new
// afresh rather than trust it.
TEST(UpkeepRestTest, FastOnlyWhileTheBytesCameQuickly) {
  const Rest::Clock::time_point start = Rest::Clock::time_point{} + 1h;
  Rest rest(kPerLook);
  rest.after(0, start);
  EXPECT_FALSE(rest.fast());  // nothing moved yet
  rest.after(kPerLook, start + 20ms);
  EXPECT_TRUE(rest.fast());
  EXPECT_EQ(rest.lastThrough(), kPerLook);
  for (auto at : {40ms, 80ms, 160ms}) rest.after(kPerLook, start + at);  // nothing new
  EXPECT_FALSE(rest.fast());  // back at the longest rest
  rest.after(kPerLook + 100000, start + 310ms);
  EXPECT_FALSE(rest.fast());  // a line's pace
}

// The pace the disk threads follow: the bytes between the last two looks, nothing for a
// look that found none.
TEST(UpkeepRestTest, PaceIsWhatTheLastTwoLooksSaw) {
  const Rest::Clock::time_point start = Rest::Clock::time_point{} + 1h;
  Rest rest(kPerLook);
  rest.after(5 * kPerLook, start);
  EXPECT_EQ(rest.bytesPerSecond(), 0);  // what was done before the first look is no pace
  rest.after(6 * kPerLook, start + 20ms);
  EXPECT_EQ(rest.bytesPerSecond(), kPerLook * 50);
  rest.after(6 * kPerLook, start + 40ms);
  EXPECT_EQ(rest.bytesPerSecond(), 0);
}

}  // namespace
}  // namespace kestrin
