#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
#include "env/default_destination.h"
#include "env_fake_system.h"
#include "env_test_support.h"

namespace kestrin {
namespace {

// Answers every statvfs with the same two fields, or fails.
class OneVolume final : public SystemQueries {
 public:
  OneVolume(bool ok, VolumeSpace space) : ok_(ok), space_(space) {}
  std::optional<std::wstring> currentDirectory() override { return std::nullopt; }
  std::optional<std::wstring> environment(const char*) override { return std::nullopt; }
  std::vector<MountedFileSystem> mountedFileSystems() override { return {}; }
  bool volumeSpace(const std::wstring&, VolumeSpace& space) override {
    space = space_;
    return ok_;
  }
  bool pathExists(const std::wstring&) override { return true; }
  bool makeDirectory(const std::wstring&) override { return false; }
  std::optional<std::string> readTextFile(const std::wstring&) override { return std::nullopt; }

 private:
  bool ok_;
  VolumeSpace space_;
};

TEST(FreeSpace, MegabytesAreTruncatedAndKeptIn32Bits) {
  constexpr std::uint64_t kMB = 1048576;
  struct Case {
    const char* name;
    bool ok;
    VolumeSpace space;
    std::uint32_t expected;
  } const cases[] = {
      {"query fails", false, {1000000, 4096}, 0},
      {"one byte short of a megabyte", true, {kMB - 1, 1}, 0},
      {"exactly one megabyte", true, {kMB, 1}, 1},
      {"255 blocks of 4 KiB", true, {255, 4096}, 0},
      {"256 blocks of 4 KiB", true, {256, 4096}, 1},
      {"odd block size", true, {3000, 1000}, 2},
      {"2^32 MB wraps to 0", true, {kMB << 32, 1}, 0},
      {"2^32 + 5 MB keeps the low bits", true, {(kMB << 32) + 5 * 256, 4096}, 5},
      {"large volume", true, {std::uint64_t{1} << 40, 1024}, 1u << 30},
  };
  for (const auto& c : cases) {
    OneVolume system(c.ok, c.space);
    EXPECT_EQ(queryFreeMB(L"/", system), c.expected) << c.name;
  }
}

TEST(FreeSpace, AsksTheNearestExistingFolder) {
  FakeSystem system;
  system.mounts = {{L"/", "ext4", 3}, {L"/data", "xfs", 900}};
  system.folders = {L"/data/games"};
  struct Case {
    std::wstring path;
    std::uint32_t expected;
    std::wstring asked;  // the last path given to statvfs
  } const cases[] = {
      {L"/data/games", 900, L"/data/games"},
      {L"/data/games/new/deeper/", 900, L"/data/games"},
      {L"/data//x", 900, L"/data"},
      {L"/nowhere/at/all", 3, L"/"},
      {L"relative/path", 0, L""},
      {L"", 0, L""},
  };
  for (const auto& c : cases) {
    system.queried.clear();
    EXPECT_EQ(getFreeDiskSpaceMB(c.path, system), c.expected) << wideToUtf8(c.path);
    EXPECT_EQ(system.queried.empty() ? L"" : system.queried.back(), c.asked) << wideToUtf8(c.path);
  }
}

TEST(FreeSpace, RealTemporaryFolderHasRoom) {
  TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  EXPECT_GT(getFreeDiskSpaceMB(utf8ToWide(temp.path())), 0u);
  EXPECT_GT(getFreeDiskSpaceMB(utf8ToWide(temp.path() + "/not/made/yet")), 0u);
}

TEST(FreeSpace, RealMountTableLeavesOutVirtualFileSystems) {
  const DriveFreeSpaceTable table = getDriveFreeSpaceTable(localSystem());
  EXPECT_EQ(table.count(L"/proc"), 0u);
  EXPECT_EQ(table.count(L"/sys"), 0u);
  EXPECT_EQ(table.count(L"/"), 1u);
}

}  // namespace
}  // namespace kestrin
