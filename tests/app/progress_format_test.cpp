/*
 * Checks the texts that show download progress, first the single formatters for speed, size, time
 * and state, then pollView, which joins them into a caption, a status line and a bar position. The
 * formatter tests run tables whose values sit on or beside the unit limits. The poll tests hand
 * pollView a built status and a ProgressDisplay, which carries the sampled rate, the estimate and
 * the tick counter from one poll to the next, so presetting those fields stands for earlier ticks.
 */
#include <gtest/gtest.h>

#include "workflow/progress_format.h"

namespace kestrin {
namespace {

// A unit is left only once its limit is passed: 1048576 still reads 1024 KBps, one byte more gives
// 1.0 MBps. KBps drops the fraction, so 1536 / 1024 = 1.5 reads 1.
TEST(ProgressFormat, Speed) {
  const struct { double rate; const wchar_t* text; } cases[] = {
      {0, L"0 Bps"},           {1024, L"1024 Bps"},     {1536, L"1 KBps"},
      {1048576, L"1024 KBps"}, {1048577, L"1.0 MBps"},  {1258291.2, L"1.2 MBps"},
      {1073741824.0 * 2.5, L"2.5 GBps"},
  };
  for (const auto& c : cases) {
    ProgressDisplay d;
    d.rateSample = c.rate;
    EXPECT_EQ(d.formatSpeed(), c.text) << c.rate;
  }
}

TEST(ProgressFormat, Size) {
  const struct { std::int64_t bytes; const wchar_t* text; } cases[] = {
      {500, L"500.00B"},           {1024, L"1024.00B"},         {2048, L"2.000KB"},
      {1500000, L"1,488KB"},       {1000000000, L"1000,000KB"}, {1000000001, L"1,000,000KB"},
      {2345678901, L"2,345,662KB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSize(c.bytes), c.text) << c.bytes;
}

// A negative value means no estimate and gives the dots. The limits are exclusive here too: 60
// stays in seconds and 86400 in hours, while 1766 / 60 gives 29.4 minutes.
TEST(ProgressFormat, Time) {
  const struct { double seconds; const wchar_t* text; } cases[] = {
      {-1, L"..."},        {0, L"0 秒"},           {60, L"60 秒"},       {1766, L"29.4 分钟"},
      {86400, L"24.0 小时"}, {172800.5, L"2.0 天"},
  };
  for (const auto& c : cases) {
    ProgressDisplay d;
    d.remainingSeconds = c.seconds;
    EXPECT_EQ(d.formatTime(), c.text) << c.seconds;
  }
}

// Percentages are cut, not rounded, so 0.999 reads 99% and checking never shows 100% early.
// Seeding and Other give an empty text.
TEST(ProgressFormat, StateText) {
  const struct { std::int32_t state; float ratio; const wchar_t* text; } cases[] = {
      {CheckingFiles, 0.257f, L"检查已下载文件 (25%)"}, {Downloading, 0.5f, L"下载中"},
      {Finished, 1.0f, L"已完成"},                     {Seeding, 1.0f, L""},
      {Allocating, 0.0f, L"分配磁盘空间中"},           {CheckingResumeData, 0.999f, L"正在检查续传文件 (99%)"},
      {Other, 0.3f, L""},
  };
  for (const auto& c : cases) {
    DownloadStatus s;
    s.state = c.state;
    s.doneRatio = c.ratio;
    EXPECT_EQ(formatStateText(s), c.text) << c.state;
  }
}

// Leaves doneRatio unset, so the percentages expected below have to come from totalDone and the
// total size.
DownloadStatus downloading(std::int64_t done, std::int64_t rate) {
  DownloadStatus s;
  s.state = Downloading;
  s.totalDone = done;
  s.downloadRate = rate;
  return s;
}

TEST(ProgressPoll, FirstPollHasNoEstimateAndSamplesTheRate) {
  ProgressDisplay d;
  const ProgressView v = pollView(false, downloading(1264197632, 1258291), 3539751936, d);
  EXPECT_EQ(v.caption, L"(35.7%) 剩余...");
  EXPECT_EQ(v.statusLine, L"1,264,193KB/3,539,734KB (35.7%) 速度: 1.2 MBps");
  EXPECT_EQ(v.position, 35);
  EXPECT_EQ(d.rateSample, 1258291);
  EXPECT_EQ(d.remainingSeconds, -1);
}

// The estimate is made before the new rate is stored. It therefore divides by the old 1000, while
// the speed in the same status line is already the new one, 999999 / 1024 = 976 KBps.
TEST(ProgressPoll, EstimateUsesTheRateSampledOnTheEarlierTick) {
  ProgressDisplay d;
  d.rateSample = 1000;
  d.tickCounter = 5;
  const ProgressView v = pollView(false, downloading(4000, 999999), 100000, d);
  EXPECT_EQ(d.remainingSeconds, 96);  // (100000 - 4000) / 1000
  EXPECT_EQ(d.rateSample, 999999);
  EXPECT_EQ(v.caption, L"(4.0%) 剩余1.6 分钟");
  EXPECT_EQ(v.statusLine, L"3.906KB/97.656KB (4.0%) 速度: 976 KBps，剩余时间约1.6 分钟");

  // Between samples nothing is re-estimated.
  d.tickCounter = 3;
  // A sample taken at this count would replace the stored rate with 5.
  pollView(false, downloading(5000, 5), 100000, d);
  EXPECT_EQ(d.rateSample, 999999);
}

TEST(ProgressPoll, PausedAndOtherStates) {
  ProgressDisplay d;
  d.rateSample = 77;
  const ProgressView paused = pollView(true, downloading(357, 0), 1000, d);
  EXPECT_EQ(paused.caption, L"已暂停 已下载35.7%");
  EXPECT_EQ(paused.statusLine, L"已暂停 357.00B/1000.00B");
  EXPECT_EQ(d.rateSample, 77);  // no sample while paused

  DownloadStatus seeding;
  seeding.state = Seeding;
  seeding.totalDone = 999;
  // Position is cut to a whole percent: 999 of 1000 gives 99, not 100.
  const ProgressView plain = pollView(false, seeding, 1000, d);
  EXPECT_EQ(plain.caption, L"Drovana下载器");
  EXPECT_EQ(plain.statusLine, L"");
  EXPECT_EQ(plain.position, 99);

  // Only the status differs from the paused download above: outside Downloading the paused texts
  // carry no percentage or sizes.
  const ProgressView pausedChecking = pollView(true, seeding, 1000, d);
  EXPECT_EQ(pausedChecking.caption, L"已暂停");
  EXPECT_EQ(pausedChecking.statusLine, L"已暂停");
}

TEST(ProgressPoll, TickCycles) {
  ProgressDisplay d;
  for (int i = 0; i < 10; ++i) advanceTick(d);
  EXPECT_EQ(d.tickCounter, 0);
  advanceTick(d);
  EXPECT_EQ(d.tickCounter, 1);
}

}  // namespace
}  // namespace kestrin
