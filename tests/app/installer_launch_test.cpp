/*
 * Checks how installer paths are joined and split, how a file is recognised as the verified
 * installer, and how launch() starts it. The launch tests put a small shell script in a scratch
 * folder, start it, wait for the child to end, then read the file the script wrote into its
 * working directory. That file and the captured trace text are the evidence of how the process was
 * started. A TraceCapture has to exist before launch() runs, and the retry tests replace the real
 * pause through LaunchOptions.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "workflow/installer_launch.h"
#include "common/text.h"
#include "../core/trace_capture.h"
#include "wait_until.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string instead of an error, so the tests assert that
// the file exists first.
std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of its statement, so the text is on file before the
// permissions change and before the script is started.
void writeFile(const fs::path& p, const std::string& text, fs::perms perms) {
  std::ofstream(p) << text;
  fs::permissions(p, perms);
}

// Waits, bounded, for a file that a started process writes.
bool waitForFile(const fs::path& p) {
  // The size matters as well as the existence: the shell creates the redirected file empty before
  // the command writes to it.
  return tools::waitUntil([&] { return fs::exists(p) && fs::file_size(p) > 0; }, std::chrono::seconds(5));
}

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests running in parallel out of each other's folders.
    dir_ = fs::temp_directory_path() / ("launch-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // The non-ASCII folder name sends the path through the wide and UTF-8 conversions in both
    // directions.
    fs::create_directories(dir_ / "游戏");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  // The marker records the working directory, the arguments and the session id.
  const std::string script_ =
      "#!/bin/sh\n"
      "echo \"$PWD|$#|$(cut -d' ' -f6 /proc/$$/stat)|$$\" > marker\n"
      "exit 0\n";
};

TEST(InstallerPath, JoinsAndSplits) {
  EXPECT_EQ(installerFullPath(L"/home/p/下载", L"Setup.exe"), L"/home/p/下载/Setup.exe");
  // The separator is added even after a folder that ends in one, and parentFolder() below turns
  // the doubled slash back into "/".
  EXPECT_EQ(installerFullPath(L"/", L"Setup.exe"), L"//Setup.exe");
  EXPECT_EQ(parentFolder(L"/home/p/下载/Setup.exe"), L"/home/p/下载");
  EXPECT_EQ(parentFolder(L"//Setup.exe"), L"/");
  EXPECT_EQ(parentFolder(L"/a/sub/Setup.exe"), L"/a/sub");
}

// Only the file verified is the installer: the same file (device, inode) of the same
// size. What was put in its place since, or grew since, is not.
TEST_F(LaunchTest, OnlyTheVerifiedFileIsTheInstaller) {
  const fs::path file = dir_ / "游戏" / "Setup.exe";
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(const fs::path&);
    bool verified;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, true},
      {"replaced by the same bytes",
       [](const fs::path& f) {
         // The new file is written while the old one still exists, so it has another inode;
         // writing the same bytes in place would keep the inode and prove nothing.
         std::ofstream(f.string() + ".new") << "#!/bin/sh\n";
         fs::rename(f.string() + ".new", f);
       },
       false},
      {"grown", [](const fs::path& f) { std::ofstream(f, std::ios::app) << "tail"; }, false},
      {"removed", [](const fs::path& f) { fs::remove(f); }, false},
  };
  for (const Case& c : cases) {
    // The earlier case may have replaced, extended or removed the file, so content and identity
    // are set up afresh for each case.
    std::ofstream(file, std::ios::trunc) << "#!/bin/sh\n";
    const FileIdentity verified = identityAt(file.string());
    ASSERT_TRUE(verified.known()) << c.name;
    c.change(file);
    EXPECT_EQ(isVerifiedInstaller(utf8ToWide(file.string()), verified), c.verified) << c.name;
  }
  // Nothing verified: no file is the installer.
  std::ofstream(file, std::ios::trunc) << "#!/bin/sh\n";
  EXPECT_FALSE(isVerifiedInstaller(utf8ToWide(file.string()), FileIdentity{}));
}

TEST_F(LaunchTest, StartsInItsOwnFolderAndSessionWithoutArguments) {
  const fs::path installer = dir_ / "游戏" / "Setup.exe";
  writeFile(installer, script_, fs::perms::owner_read | fs::perms::owner_write);  // not executable
  TraceCapture trace;
  const pid_t pid = launch(utf8ToWide(installer.string()), {});
  ASSERT_GT(pid, 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(waitForFile(dir_ / "游戏" / "marker"));
  std::string marker = readFile(dir_ / "游戏" / "marker");
  // Drops the newline that echo adds. The string cannot be empty here, since waitForFile() asked
  // for at least one byte.
  marker.pop_back();
  // The 0 between the bars is the script's argument count.
  const std::string expectedPrefix = (dir_ / "游戏").string() + "|0|";
  EXPECT_EQ(marker.substr(0, expectedPrefix.size()), expectedPrefix);
  // What remains is session id and process id, such as "4711|4711"; they are equal only for the
  // leader of a session.
  const std::string ids = marker.substr(expectedPrefix.size());
  const auto bar = ids.find('|');
  EXPECT_EQ(ids.substr(0, bar), ids.substr(bar + 1)) << "a session of its own";
  // The file was written without the execute bit, so launch() must have added it.
  EXPECT_TRUE((fs::status(installer).permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ(trace.text(), "launch:" + installer.string() + "\n\r\n");
}

// The installer gets standard input, output and error and nothing else: a socket, a pipe
// and a file of the downloader, all opened without close-on-exec, stay behind. The script
// replaces itself with `ls`, whose only descriptor of its own is the folder it lists (a
// listing by the shell would show the copies it keeps of redirected descriptors).
TEST_F(LaunchTest, InheritsOnlyTheStandardDescriptors) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // The port stays 0, which lets the kernel pick a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const int file = ::open((dir_ / "held.part").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(file, 0);

  const fs::path installer = dir_ / "Setup.exe";
  // exec keeps the process id, so /proc/self in the listing is the process whose id launch()
  // returned.
  writeFile(installer, "#!/bin/sh\nexec ls -l /proc/self/fd > fds\n", fs::perms::owner_all);
  const pid_t pid = launch(utf8ToWide(installer.string()), {});
  const bool listed = pid > 0 && waitForFile(dir_ / "fds");
  if (pid > 0) ::waitpid(pid, nullptr, 0);  // the listing is complete once ls has ended
  // Closed before the assertions, which leave the test at once on failure.
  for (int fd : {listener, pipeEnds[0], pipeEnds[1], file}) ::close(fd);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(listed);

  // Lines of `ls -l`: "lrwx------ 1 user group 64 date N -> target".
  const std::string ownFolder = "/proc/" + std::to_string(pid) + "/fd";
  std::istringstream listing(readFile(dir_ / "fds"));
  std::vector<int> descriptors;
  std::string line;
  while (std::getline(listing, line)) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;  // the "total" line
    // Searching back from the arrow finds the space before the number: in "12:00 5 -> pipe:[77]"
    // that leaves "5".
    const auto space = line.rfind(' ', arrow - 1);
    const int fd = std::stoi(line.substr(space + 1, arrow - space - 1));
    const std::string target = line.substr(arrow + 4);
    if (fd > 2 && target == ownFolder) continue;
    descriptors.push_back(fd);
    EXPECT_LE(fd, 2) << "inherited: " << target;
  }
  // Without a parsed line the loop would check nothing and the test would pass.
  EXPECT_FALSE(descriptors.empty()) << "the listing was not read";
}

TEST_F(LaunchTest, RetriesUntilTheFileCanBeStarted) {
  const fs::path installer = dir_ / "Setup.exe";
  std::vector<std::chrono::milliseconds> pauses;
  LaunchOptions options;
  // Stands in for the real wait and creates the installer during the second pause, so the third
  // attempt is the first that can succeed.
  options.sleep = [&](std::chrono::milliseconds d) {
    pauses.push_back(d);
    if (pauses.size() == 2) writeFile(installer, script_, fs::perms::owner_all);
  };
  TraceCapture trace;
  const pid_t pid = launch(utf8ToWide(installer.string()), options);
  ASSERT_GT(pid, 0);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(1000))));
  // Error 2 is ENOENT: the file does not exist yet.
  const std::string failure = "fail to launch:" + installer.string() + "\n, last error is 2\r\n";
  EXPECT_EQ(trace.text(), "launch:" + installer.string() + "\n\r\n" + failure + failure);
}

TEST_F(LaunchTest, GivesUpAfterEightAttempts) {
  int pauses = 0;
  LaunchOptions options;
  options.sleep = [&](std::chrono::milliseconds) { ++pauses; };
  TraceCapture trace;
  EXPECT_EQ(launch(utf8ToWide((dir_ / "missing.exe").string()), options), -1);
  EXPECT_EQ(pauses, 8);
  // One opening line and one line for each of the eight failures.
  EXPECT_EQ(trace.lines().size(), 9u);
}

TEST_F(LaunchTest, RunsAWindowsProgramThroughWine) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  writeFile(bin / "wine", "#!/bin/sh\necho \"wine $1\" > \"$PWD/marker\"\n", fs::perms::owner_all);
  const fs::path installer = dir_ / "Setup.exe";
  // The length is given because the bytes contain zeros; without it the string would end at the
  // first one.
  writeFile(installer, std::string("MZ\x90\0\x03\0\0\0", 8), fs::perms::owner_all);

  const char* oldPath = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = oldPath ? oldPath : "";
  ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
  // The changed PATH surrounds this call alone and is put back before any assertion can end the
  // test.
  const pid_t pid = launch(utf8ToWide(installer.string()), {});
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_GT(pid, 0);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(waitForFile(dir_ / "marker"));
  EXPECT_EQ(readFile(dir_ / "marker"), "wine " + installer.string() + "\n");
}

}  // namespace
}  // namespace kestrin
