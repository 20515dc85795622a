// The window's numbers keep their decimal point under a decimal-comma locale. QApplication
// applies the environment's locale to the C library (setlocale(LC_ALL, "")); these tests
// set de_DE.UTF-8 the same way and check the texts of the progress display and the
// free-space message. The locale comes from the build tree (LOCPATH), made by the CTest
// fixture kestrin_app_tests_make_locale (tests/app/make_test_locale.cmake).
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "workflow/free_space_check.h"
#include "workflow/progress_format.h"
#include "common/text.h"
#include "scripted_engine.h"

namespace kestrin {
namespace {

constexpr const char* kDecimalComma = "de_DE.UTF-8";

// Sets the process's C locale to de_DE.UTF-8 for the test's duration, as QApplication
// would under LANG=de_DE.UTF-8, and restores the previous locale and LOCPATH afterwards.
class DecimalCommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::setlocale(LC_ALL, nullptr);
    if (const char* p = ::getenv("LOCPATH")) previousLocpath_ = p;
    // The copy in the build tree first (no root needed), else one the system has.
    if (std::filesystem::exists(std::filesystem::path(KESTRIN_TEST_LOCPATH) / kDecimalComma)) {
      ::setenv("LOCPATH", KESTRIN_TEST_LOCPATH, 1);
      if (std::setlocale(LC_ALL, kDecimalComma) == nullptr) restoreLocpath();
    }
    if (std::strcmp(std::setlocale(LC_ALL, nullptr), kDecimalComma) != 0 &&
        std::setlocale(LC_ALL, kDecimalComma) == nullptr) {
      FAIL() << kDecimalComma << " is missing: run the tests through ctest (its fixture "
             << "kestrin_app_tests_make_locale makes it into " << KESTRIN_TEST_LOCPATH
             << "), or localedef -i de_DE -f UTF-8 " << kDecimalComma;
    }
    // The locale really has a decimal comma, so the checks below can tell.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  }

  void TearDown() override {
    std::setlocale(LC_ALL, previous_.c_str());
    restoreLocpath();
  }

  void restoreLocpath() {
    if (previousLocpath_) {
      ::setenv("LOCPATH", previousLocpath_->c_str(), 1);
    } else {
      ::unsetenv("LOCPATH");
    }
  }

 private:
  std::string previous_;
  std::optional<std::string> previousLocpath_;
};

// 35.7 % of 3.5 GB done at 1.2 MBps, on a poll that samples the rate.
ProgressView midDownload(bool paused) {
  DownloadStatus status;
  status.state = Downloading;
  status.totalDone = 1249500000;
  status.downloadRate = 1258291;
  ProgressDisplay display;
  display.rateSample = 1258291.2;
  display.tickCounter = 0;
  return pollView(paused, status, 3500000000, display);
}

TEST_F(DecimalCommaLocale, ProgressCaptionAndStatusLine) {
  const ProgressView running = midDownload(false);
  EXPECT_EQ(running.caption, L"(35.7%) 剩余29.8 分钟");
  EXPECT_EQ(running.statusLine,
            L"1,249,488KB/3,500,000KB (35.7%) 速度: 1.2 MBps，剩余时间约29.8 分钟");
  const ProgressView paused = midDownload(true);
  EXPECT_EQ(paused.caption, L"已暂停 已下载35.7%");
  EXPECT_EQ(paused.statusLine, L"已暂停 1,249,488KB/3,500,000KB");
}

TEST_F(DecimalCommaLocale, ProgressTextsOnAWorkerThread) {
  // The update worker formats the texts, not the GUI thread.
  ProgressView view;
  std::thread([&] { view = midDownload(false); }).join();
  EXPECT_EQ(view.caption, L"(35.7%) 剩余29.8 分钟");
}

TEST_F(DecimalCommaLocale, SpeedSizeAndTime) {
  ProgressDisplay d;
  d.rateSample = 1073741824.0 * 2.5;
  EXPECT_EQ(d.formatSpeed(), L"2.5 GBps");
  d.remainingSeconds = 86400;
  EXPECT_EQ(d.formatTime(), L"24.0 小时");
  d.remainingSeconds = 172800.5;
  EXPECT_EQ(d.formatTime(), L"2.0 天");
  EXPECT_EQ(formatSize(2048), L"2.000KB");
  EXPECT_EQ(formatSize(500), L"500.00B");
  EXPECT_EQ(formatSize(2345678901), L"2,345,662KB");
}

TEST_F(DecimalCommaLocale, FreeSpaceMessage) {
  ScriptedEngine engine;
  engine.setFiles({{"readme.txt", 10 * 1048576}, {"Setup.exe", 3500000000 - 10 * 1048576}});
  const std::wstring nowhere =
      utf8ToWide("/nonexistent-kestrin-dest-" + std::to_string(::getpid()));
  const FreeSpaceVerdict v = decideFreeSpace(engine, nowhere, [](const std::wstring&) { return 0u; });
  EXPECT_EQ(v.kind, FreeSpaceVerdict::Short);
  EXPECT_EQ(v.statusText, L"磁盘空间不足，此文件需要3338.86MB.请选择其他路径");
}

}  // namespace
}  // namespace kestrin
