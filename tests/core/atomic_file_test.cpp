// The one writer of whole files (the resume file, the data directory's entry, the lab's
// state files): the permissions asked for, and no temporary file left when the rename
// fails. A full disk during the write is in resume_data_file_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/atomic_file.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kestrin-atomic-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesWithTheModeAskedFor) {
  const std::string path = (dir_ / "state").string();
  for (const mode_t mode : {mode_t{0600}, mode_t{0644}}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(replaceFileAtomically(path, "first\n", mode));
    ASSERT_TRUE(replaceFileAtomically(path, "2\n", mode));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "2\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(entries(), 1u);
  }
}

TEST_F(AtomicFileTest, AFolderInTheWayFailsAndLeavesNothing) {
  const fs::path taken = dir_ / "taken";
  fs::create_directories(taken / "inside");
  EXPECT_FALSE(replaceFileAtomically(taken.string(), "text"));
  EXPECT_TRUE(fs::is_directory(taken / "inside"));
  EXPECT_EQ(entries(), 1u);
  // No folder to write into: false, nothing made.
  EXPECT_FALSE(replaceFileAtomically((dir_ / "missing" / "state").string(), "text"));
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace kestrin
