// The job's look at its verified files, on a folder changed behind it: a file removed,
// its folder removed, or a new file put at its path is lost (once the job holds its
// installer, only a file gone is); the same file moved away and back is not, nor is a
// file without verified bytes that is not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <libtorrent/file_storage.hpp>

#include "engine/verified_files.h"
#include "env_test_support.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSize = 64 * 1024;

void makeFile(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream{path};
  fs::resize_file(path, kSize);
}

TEST(VerifiedFilesTest, FindsAVerifiedFileLostWhateverTookItsPlace) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> change;
    bool lost;         // looking for the same file
    bool lostAnyFile;  // looking for any file
  };
  const Case cases[] = {
      {"left alone", [](const fs::path&) {}, false, false},
      {"removed", [](const fs::path& file) { fs::remove(file); }, true, true},
      {"folder removed", [](const fs::path& file) { fs::remove_all(file.parent_path()); }, true, true},
      {"new file of the same size in its place",
       [](const fs::path& file) {
         fs::remove(file);
         makeFile(file);
       },
       true, false},
      {"folder removed and made again with a new file",
       [](const fs::path& file) {
         fs::remove_all(file.parent_path());
         makeFile(file);
       },
       true, false},
      {"moved away and back",
       [](const fs::path& file) {
         fs::rename(file, file.string() + ".away");
         fs::rename(file.string() + ".away", file);
       },
       false, false},
  };
  using Look = VerifiedFiles::Look;
  lt::file_storage files;
  files.add_file("Game/readme.txt", kSize);  // never verified, never made
  files.add_file("Game/Setup.exe", kSize);
  const std::vector<std::int64_t> verified{0, kSize};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const fs::path file = fs::path(folder.path()) / "Game" / "Setup.exe";
    makeFile(file);
    VerifiedFiles watch;
    ASSERT_FALSE(watch.anyLost(files, verified, folder.path(), Look::SameFile));
    c.change(file);
    EXPECT_EQ(watch.anyLost(files, verified, folder.path(), Look::AnyFile), c.lostAnyFile);
    EXPECT_EQ(watch.anyLost(files, verified, folder.path(), Look::SameFile), c.lost);
    // Still lost on the next look, until the files are checked afresh.
    EXPECT_EQ(watch.anyLost(files, verified, folder.path(), Look::SameFile), c.lost);
    watch.forget();
    EXPECT_EQ(watch.anyLost(files, verified, folder.path(), Look::SameFile), !fs::exists(file));
  }
}

// A file is held only while it has verified bytes: once a check finds none left in it,
// whatever is at its path next is the file.
TEST(VerifiedFilesTest, LetsGoOfAFileWithNoVerifiedBytesLeft) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path file = fs::path(folder.path()) / "Setup.exe";
  makeFile(file);
  lt::file_storage files;
  files.add_file("Setup.exe", kSize);
  using Look = VerifiedFiles::Look;
  VerifiedFiles watch;
  ASSERT_FALSE(watch.anyLost(files, {kSize}, folder.path(), Look::SameFile));
  fs::remove(file);
  EXPECT_FALSE(watch.anyLost(files, {0}, folder.path(), Look::SameFile));
  makeFile(file);
  EXPECT_FALSE(watch.anyLost(files, {kSize}, folder.path(), Look::SameFile));
}

// A torrent of many files: a few dozen are held open, the rest looked at by their paths,
// so that a removed file is found lost wherever it lies in the list.
TEST(VerifiedFilesTest, ManyFilesAreLookedAtWithoutHoldingEveryOne) {
  constexpr int kFiles = 200;
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  lt::file_storage files;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "Game/part" + std::to_string(i) + ".bin";
    files.add_file(name, kSize);
    makeFile(fs::path(folder.path()) / name);
  }
  const std::vector<std::int64_t> verified(kFiles, kSize);
  VerifiedFiles watch;
  ASSERT_FALSE(watch.anyLost(files, verified, folder.path(), VerifiedFiles::Look::SameFile));
  std::size_t open = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++open;
  EXPECT_LT(open, static_cast<std::size_t>(kFiles));
  for (const int gone : {0, kFiles - 1}) {
    SCOPED_TRACE(gone);
    const fs::path file = fs::path(folder.path()) / ("Game/part" + std::to_string(gone) + ".bin");
    fs::remove(file);
    EXPECT_TRUE(watch.anyLost(files, verified, folder.path(), VerifiedFiles::Look::SameFile));
    makeFile(file);
    watch.forget();
    EXPECT_FALSE(watch.anyLost(files, verified, folder.path(), VerifiedFiles::Look::SameFile));
  }
}

}  // namespace
}  // namespace kestrin
