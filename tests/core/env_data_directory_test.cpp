/*
 * Checks on a real file system where the data root comes from, how an entry is kept in its .data
 * file, and which codes come back when that fails. SetUp unsets the four variables that can name
 * the root, and a test then points one of them at its own temporary folder. dir_ is built before
 * those variables are set and still follows them, so the root is worked out at the call and not
 * kept. Writes and reads answer 0 on success, and readEntry adds to the string it is given.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/text.h"
#include "env/data_directory.h"
#include "env_test_support.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

const std::string kEntryFolder = "/Kestrin/downloader/Drovana";

// Lowers the file size limit of the process so that writes past it fail as on a full
// disk (SIGXFSZ ignored, so the write returns an error); puts both back afterwards.
class FileSizeLimit {
 public:
  // Lowers just the soft limit, because a process without privileges may raise that again up to
  // the hard one. The limit covers the whole process, so the object should live only around the
  // write under test.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
  }
  // The limit goes back first, while SIGXFSZ is still ignored, so no write in between can meet the
  // low limit with the signal's default action, which ends the process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t oldHandler_ = SIG_DFL;
};

class DataDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body; with an empty path the tests would work right
    // under the root folder.
    ASSERT_FALSE(temp_.path().empty());
    for (const char* name : {"LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME", "HOME"}) {
      env_.set(name, std::nullopt);
    }
  }
  // Makes `root` (UTF-8) the data root through LOCALAPPDATA.
  void useRoot(const std::string& root) {
    fs::create_directories(fs::path(root));
    env_.set("LOCALAPPDATA", root);
  }
  // The names in the entry's folder.
  static std::vector<std::string> folderContents(const std::string& folder) {
    // Hidden names such as .data are listed too, so a temporary file left behind by a write would
    // show. The order is unspecified, which does not matter for lists of one name.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(folder))) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  TempFolder temp_;
  ScopedEnvironment env_;
  const DataDirectory dir_{};
};

TEST_F(DataDirectoryTest, RootFollowsTheVariablesInOrder) {
  using Value = std::optional<std::string>;
  // A slash and 253 characters of three bytes each: 254 characters but 760 bytes, so a limit of
  // 254 counted in bytes would reject it.
  const std::string chinese254 = "/" + [] {
    std::string s;
    for (int i = 0; i < 253; ++i) s += "汉";
    return s;
  }();
  // {} leaves a variable unset, while "" sets it to an empty string.
  struct Case {
    const char* name;
    Value local, appData, xdgData, home;
    std::string expected;
  } const cases[] = {
      {"LOCALAPPDATA first", "/l", "/a", "/x", "/h", "/l"},
      {"LOCALAPPDATA unset, APPDATA set", {}, "/a", "/x", "/h", "/a"},
      {"LOCALAPPDATA empty", "", "/a", {}, {}, "/a"},
      {"LOCALAPPDATA of 255 characters counts as unset", "/" + std::string(254, 'l'), "/a", {}, {}, "/a"},
      {"LOCALAPPDATA of 254 characters is taken", "/" + std::string(253, 'l'), "/a", {}, {},
       "/" + std::string(253, 'l')},
      {"characters are counted, not bytes", chinese254, {}, {}, {}, chinese254},
      {"APPDATA of 300 characters counts as unset", {}, "/" + std::string(299, 'a'), "/x", {}, "/x"},
      {"XDG_DATA_HOME", {}, {}, "/x", "/h", "/x"},
      {"relative XDG_DATA_HOME is ignored", {}, {}, "rel", "/h", "/h/.local/share"},
      {"HOME alone", {}, {}, {}, "/h", "/h/.local/share"},
      {"nothing set", {}, {}, {}, {}, ""},
  };
  for (const auto& c : cases) {
    ScopedEnvironment env;
    env.set("LOCALAPPDATA", c.local);
    env.set("APPDATA", c.appData);
    env.set("XDG_DATA_HOME", c.xdgData);
    env.set("HOME", c.home);
    EXPECT_EQ(wideToUtf8(dir_.dataRoot()), c.expected) << c.name;
  }
}

TEST_F(DataDirectoryTest, EntryExistsCreatesTheFoldersButNoFile) {
  useRoot(temp_.path());
  EXPECT_FALSE(dir_.entryExists(kDestinationEntry));
  EXPECT_TRUE(fs::is_directory(temp_.path() + kEntryFolder));
  EXPECT_FALSE(fs::exists(temp_.path() + kEntryFolder + "/.data"));
  EXPECT_EQ(wideToUtf8(dir_.entryFilePath(kDestinationEntry)), temp_.path() + kEntryFolder + "/.data");
}

TEST_F(DataDirectoryTest, XdgFallbackCreatesTheDataFolderForTheOwner) {
  const std::string home = temp_.path() + "/home";
  fs::create_directory(home);
  env_.set("HOME", home);
  ASSERT_EQ(dir_.writeEntry("/games", kDestinationEntry), 0);
  std::string out;
  EXPECT_EQ(dir_.readEntry(out, kDestinationEntry), 0);
  EXPECT_EQ(out, "/games");
  EXPECT_TRUE(fs::exists(home + "/.local/share" + kEntryFolder + "/.data"));
  struct stat info {};
  ASSERT_EQ(::stat((home + "/.local/share").c_str(), &info), 0);
  // The mask drops the file type bits. A folder made with mode 0777 under the common umask 022
  // would show 0755 here.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(DataDirectoryTest, WritingTwiceKeepsOnlyTheSecondContent) {
  useRoot(temp_.path());
  // Longer than the second content: written over without truncation, the file would read
  // "/shorth/longer/first/destination".
  ASSERT_EQ(dir_.writeEntry("/a/much/longer/first/destination", kDestinationEntry), 0);
  ASSERT_EQ(dir_.writeEntry("/short", kDestinationEntry), 0);
  std::string out;
  ASSERT_EQ(dir_.readEntry(out, kDestinationEntry), 0);
  EXPECT_EQ(out, "/short");
  EXPECT_EQ(folderContents(temp_.path() + kEntryFolder), std::vector<std::string>{".data"});
}

TEST_F(DataDirectoryTest, ChinesePathsRoundTrip) {
  const std::string root = temp_.path() + "/玩家的数据";
  useRoot(root);
  const std::wstring destination = L"/home/玩家/下载/游戏";
  ASSERT_EQ(dir_.writeEntry(wideToUtf8(destination), kDestinationEntry), 0);
  EXPECT_TRUE(fs::exists(fs::path(root + kEntryFolder + "/.data")));
  std::string out;
  ASSERT_EQ(dir_.readEntry(out, kDestinationEntry), 0);
  EXPECT_EQ(utf8ToWide(out), destination);
}

TEST_F(DataDirectoryTest, LongContentIsReadWholeAndAppended) {
  useRoot(temp_.path());
  std::string content;
  // 3079 characters: blocks of 1024 would take three full ones and a rest of 7. As 1024 is no
  // multiple of 26, a lost or repeated block breaks the run of letters.
  for (int i = 0; i < 3 * 1024 + 7; ++i) content.push_back(static_cast<char>('a' + i % 26));
  ASSERT_EQ(dir_.writeEntry(content, kDestinationEntry), 0);
  std::string out = "kept:";
  ASSERT_EQ(dir_.readEntry(out, kDestinationEntry), 0);
  EXPECT_EQ(out, "kept:" + content);
}

TEST_F(DataDirectoryTest, WithoutRootNothingIsWrittenOrRead) {
  EXPECT_EQ(dir_.entryFilePath(kDestinationEntry), L"");
  EXPECT_EQ(dir_.writeEntry("/games", kDestinationEntry), 2);
  std::string out = "untouched";
  // A read gives 1 without a root, but 2 when the entry is there and cannot be opened.
  EXPECT_EQ(dir_.readEntry(out, kDestinationEntry), 1);
  EXPECT_EQ(out, "untouched");
  EXPECT_FALSE(dir_.entryExists(kDestinationEntry));
}

TEST_F(DataDirectoryTest, EntryThatCannotBeOpenedGivesTwo) {
  useRoot(temp_.path());
  fs::create_directories(temp_.path() + kEntryFolder + "/.data");  // a folder, not a file
  EXPECT_TRUE(dir_.entryExists(kDestinationEntry));
  std::string out;
  EXPECT_EQ(dir_.readEntry(out, kDestinationEntry), 2);
  EXPECT_EQ(dir_.writeEntry("/games", kDestinationEntry), 2);
  EXPECT_EQ(folderContents(temp_.path() + kEntryFolder), std::vector<std::string>{".data"});
}

TEST_F(DataDirectoryTest, FailedWriteKeepsTheEarlierContent) {
  useRoot(temp_.path());
  ASSERT_EQ(dir_.writeEntry("/earlier/destination", kDestinationEntry), 0);
  {
    FileSizeLimit full(1024);
    // A write straight into .data would already have cut off the earlier text when it failed, so
    // the new content has to be complete before it replaces the old.
    EXPECT_EQ(dir_.writeEntry(std::string(8192, 'x'), kDestinationEntry), 2);
  }
  std::string out;
  ASSERT_EQ(dir_.readEntry(out, kDestinationEntry), 0);
  EXPECT_EQ(out, "/earlier/destination");
  EXPECT_EQ(folderContents(temp_.path() + kEntryFolder), std::vector<std::string>{".data"});
}

}  // namespace
}  // namespace kestrin
