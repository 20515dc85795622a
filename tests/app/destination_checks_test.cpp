/*
 * Tests the two decisions taken about a destination folder: whether it can be used, and whether
 * the missing files fit in it. Real folders are made under a scratch root named after the process
 * id, while the file list comes from a scripted engine and the free space from a callback. Both
 * functions report through their verdicts, so the tests compare texts and kinds without opening a
 * window.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "workflow/destination_checks.h"
#include "workflow/free_space_check.h"
#include "common/text.h"
#include "scripted_engine.h"
#include "../core/trace_capture.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

class DestinationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("dest-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left; a missing folder is no error.
    fs::remove_all(root_);
    fs::create_directories(root_ / "existing");
  }
  void TearDown() override { fs::remove_all(root_); }
  std::wstring wide(const fs::path& p) const { return utf8ToWide(p.string()); }

  fs::path root_;
};

using DestinationChecks = DestinationFixture;

// The steps are compared as a whole list, so a missing, extra or reordered status text fails too.
// Only the last folder of a path is created: "a/b" is refused because "a" does not exist. /proc
// serves as the unwritable folder because even root cannot create files there.
TEST_F(DestinationChecks, AcceptOrRefuseWithTheirTexts) {
  const struct {
    const char* name;
    std::wstring folder;
    bool usable;
    std::vector<std::wstring> steps;
    std::wstring box;
  } cases[] = {
      {"empty", L"", false, {L"检查保存路径", L"目标路径无效"}, L"请选择有效路径"},
      {"existing",
       wide(root_ / "existing"),
       true,
       {L"检查保存路径", L"检查存储路径是否存在...", L"检查存放路径权限...", L"权限允许。"},
       L""},
      {"created one level",
       wide(root_ / "新文件夹"),
       true,
       {L"检查保存路径", L"检查存储路径是否存在...", L"目录不存在，建立中", L"检查存放路径权限...",
        L"权限允许。"},
       L""},
      {"parent missing",
       wide(root_ / "a" / "b"),
       false,
       {L"检查保存路径", L"检查存储路径是否存在...", L"目录不存在，建立中", L"权限不足"},
       L"没有权限访问该路径，请选择其他路径"},
      {"not writable",
       L"/proc",
       false,
       {L"检查保存路径", L"检查存储路径是否存在...", L"检查存放路径权限...", L"权限不足"},
       L"没有该路径写权限，请选择其他路径。"},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> steps;
    const DestinationVerdict v =
        checkDestination(c.folder, [&](const std::wstring& text) { steps.push_back(text); });
    EXPECT_EQ(v.usable, c.usable) << c.name;
    EXPECT_EQ(steps, c.steps) << c.name;
    EXPECT_EQ(v.boxText, c.box) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(root_ / "新文件夹"));
}

// The writability probe is a file named .temp.ck. One left from before must neither cause a
// refusal nor survive the check.
TEST_F(DestinationChecks, LeftoverProbeIsReplacedAndRemoved) {
  std::ofstream(root_ / "existing" / ".temp.ck") << "old";
  EXPECT_TRUE(checkDestination(wide(root_ / "existing"), [](const std::wstring&) {}).usable);
  EXPECT_FALSE(fs::exists(root_ / "existing" / ".temp.ck"));
}

using FreeSpace = DestinationFixture;

constexpr std::int64_t kMiB = 1048576;

TEST_F(FreeSpace, ComparesWholeMegabytesOfWhatIsMissing) {
  ScriptedEngine engine;
  engine.setFiles({{"readme.txt", 10 * kMiB}, {"Setup.exe", 3500000000 - 10 * kMiB}});
  const std::wstring dest = wide(root_ / "existing");
  const std::wstring shortText = L"磁盘空间不足，此文件需要3338.86MB.请选择其他路径";
  // The division drops the fraction: 3500000000 bytes are 3337.86 MiB, compared as 3337. Free
  // space must be greater than that, so 3337 is short and 3338 is room. The text shows the
  // unrounded size plus one, 3338.86.
  const std::int64_t neededMB = 3500000000 / kMiB;  // 3337
  const struct {
    std::uint32_t freeMB;
    FreeSpaceVerdict::Kind kind;
  } cases[] = {
      {0, FreeSpaceVerdict::Short},
      {static_cast<std::uint32_t>(neededMB), FreeSpaceVerdict::Short},  // exactly enough is short
      {static_cast<std::uint32_t>(neededMB + 1), FreeSpaceVerdict::Room},
  };
  for (const auto& c : cases) {
    std::wstring askedFor;
    const FreeSpaceVerdict v = decideFreeSpace(engine, dest, [&](const std::wstring& p) {
      askedFor = p;
      return c.freeMB;
    });
    EXPECT_EQ(v.kind, c.kind) << c.freeMB;
    EXPECT_EQ(askedFor, dest);
    EXPECT_EQ(v.statusText, c.kind == FreeSpaceVerdict::Short
                                ? shortText
                                : L"准备开始下载游戏安装包，请点击「开始」--->");
  }
}

// Seven bytes of Setup.exe are enough for it to count as present, whatever its full size. That
// leaves the 10 bytes of readme.txt, which are 0 whole megabytes: 1 free is room, 0 is short. The
// text still names the whole job, 11774 MiB plus one.
TEST_F(FreeSpace, FilesAlreadyPresentCountAsNothing) {
  ScriptedEngine engine;
  engine.setFiles({{"readme.txt", 10}, {"Setup.exe", 11774 * kMiB}});
  std::ofstream(root_ / "existing" / "Setup.exe") << "partial";
  const FreeSpaceVerdict v =
      decideFreeSpace(engine, wide(root_ / "existing"), [](const std::wstring&) { return 1u; });
  EXPECT_EQ(v.kind, FreeSpaceVerdict::Room);

  const FreeSpaceVerdict full =
      decideFreeSpace(engine, wide(root_ / "existing"), [](const std::wstring&) { return 0u; });
  EXPECT_EQ(full.statusText, L"磁盘空间不足，此文件需要11775MB.请选择其他路径");
}

// Both verdicts must come before the free space is asked for, so the callback itself fails the
// test when called.
TEST_F(FreeSpace, NothingChangesWithoutFilesOrWithInconsistentSizes) {
  ScriptedEngine engine;
  auto never = [](const std::wstring&) -> std::uint32_t {
    ADD_FAILURE() << "free space asked";
    return 0;
  };
  EXPECT_EQ(decideFreeSpace(engine, L"/x", never).kind, FreeSpaceVerdict::NoFiles);

  // An engine whose file sizes add up to more than its total.
  class Inconsistent : public ScriptedEngine {
   public:
    // Only the total is changed: the single file keeps its 10 bytes against a total of 5, and the
    // missing destination means none of it counts as present.
    JobSnapshot poll() override {
      JobSnapshot job = ScriptedEngine::poll();
      job.totalSize = 5;
      return job;
    }
  } odd;
  odd.setFiles({{"Setup.exe", 10}});
  TraceCapture trace;
  EXPECT_EQ(decideFreeSpace(odd, L"/nonexistent-dest", never).kind, FreeSpaceVerdict::SizeError);
  EXPECT_EQ(trace.text(), "file size error!\n\r\n");
}

}  // namespace
}  // namespace kestrin
