// Writing the resume data file: whole or not at all.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/resume_data_file.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

class ResumeDataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kestrin-resume-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    path_ = resumeDataPath(dir_.string(), "Setup.exe");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<char> read() const {
    std::vector<char> bytes;
    EXPECT_TRUE(readResumeDataFile(path_, bytes));
    return bytes;
  }
  std::size_t filesInDir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(ResumeDataFileTest, NameIsFolderSlashTorrentNameDotFastresume) {
  EXPECT_EQ(resumeDataPath("/games/arvik", "Setup.exe"), "/games/arvik/Setup.exe.fastresume");
}

TEST_F(ResumeDataFileTest, ReplaceWritesReadsAndReplacesWholeFiles) {
  std::vector<char> bytes;
  EXPECT_FALSE(readResumeDataFile(path_, bytes));  // no file yet
  const std::vector<char> first(1000, 'a'), second(10, 'b');
  ASSERT_TRUE(replaceResumeDataFile(path_, first));
  EXPECT_EQ(read(), first);
  ASSERT_TRUE(replaceResumeDataFile(path_, second));  // shorter: nothing of the old one left
  EXPECT_EQ(read(), second);
  EXPECT_EQ(filesInDir(), 1u);
  removeResumeDataFile(path_);
  EXPECT_FALSE(fs::exists(path_));
  removeResumeDataFile(path_);  // already gone: nothing happens
}

// A disk that fills up during the write: the old file stays whole and no part of the
// new one is left behind. A file size limit makes the write fail the same way.
TEST_F(ResumeDataFileTest, FailedWriteKeepsTheOldFileAndLeavesNoPartialOne) {
  const std::vector<char> old(100, 'o');
  ASSERT_TRUE(replaceResumeDataFile(path_, old));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = replaceResumeDataFile(path_, std::vector<char>(64 * 1024, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(read(), old);
  EXPECT_EQ(filesInDir(), 1u);
}

// What a hostile folder can put under the file's name is read as no resume data, at
// once: a FIFO (an open for reading would wait for a writer), a folder, a file far larger
// than any resume data.
TEST_F(ResumeDataFileTest, WhatIsNoResumeDataFileReadsAsNone) {
  struct Case {
    const char* name;
    bool (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"fifo", [](const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }},
      {"folder", [](const std::string& path) { return fs::create_directory(path); }},
      {"larger than the limit", [](const std::string& path) {
         std::ofstream(path) << "d8:file-";
         return ::truncate(path.c_str(), kResumeDataFileLimit + 1) == 0;  // sparse
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.make(path_));
    std::vector<char> bytes{'x'};
    EXPECT_FALSE(readResumeDataFile(path_, bytes));
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
}

}  // namespace
}  // namespace kestrin
