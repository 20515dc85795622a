// The real machine behind SystemQueries: POSIX calls on UTF-8 paths.
#include <mntent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/text.h"
#include "env/system_queries.h"

namespace kestrin {

namespace {

// This path lists the mounts as this process sees them, in its own mount namespace.
constexpr const char* kMountTable = "/proc/self/mounts";
// Room for one line of the mount table; glibc drops the rest of a longer line (the
// mount options, which are last and not used here).
constexpr int kMountLineBytes = 16 * 1024;

class LocalSystem final : public SystemQueries {
 public:
  std::optional<std::wstring> currentDirectory() override {
    // With a null buffer and size 0, glibc allocates as much as the path needs, so no length limit
    // applies here. The memory comes from malloc, hence std::free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return std::nullopt;
    return utf8ToWide(cwd.get());
  }

  std::optional<std::wstring> environment(const char* name) override {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return utf8ToWide(value);
  }

  std::vector<MountedFileSystem> mountedFileSystems() override {
    std::vector<MountedFileSystem> mounts;
    FILE* table = ::setmntent(kMountTable, "r");
    if (table == nullptr) return mounts;
    std::string line(kMountLineBytes, '\0');
    mntent entry{};
    while (::getmntent_r(table, &entry, line.data(), kMountLineBytes) != nullptr) {
      // The strings of the entry point into `line`, which the next getmntent_r call overwrites, so
      // both are copied into the vector now.
      mounts.push_back({utf8ToWide(entry.mnt_dir), entry.mnt_type});
    }
    ::endmntent(table);
    return mounts;
  }

  bool volumeSpace(const std::wstring& path, VolumeSpace& space) override {
    struct statvfs info {};
    if (::statvfs(wideToUtf8(path).c_str(), &info) != 0) return false;
    // f_bavail counts the blocks an unprivileged user may take, in units of f_frsize rather than
    // f_bsize, so these two fields belong together.
    space.availableBlocks = info.f_bavail;
    space.fragmentSize = info.f_frsize;
    return true;
  }

  bool pathExists(const std::wstring& path) override {
    struct stat info {};
    // stat follows symbolic links, so a dangling link counts as missing, and so does a path behind
    // a folder that may not be searched.
    return ::stat(wideToUtf8(path).c_str(), &info) == 0;
  }

  bool makeDirectory(const std::wstring& path) override {
    // One level is made and the umask narrows the mode. A missing parent gives false, and so does
    // a folder that is already there.
    return ::mkdir(wideToUtf8(path).c_str(), 0777) == 0;
  }

  std::optional<std::string> readTextFile(const std::wstring& path) override {
    std::ifstream in(wideToUtf8(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // An empty file inserts nothing and sets the fail bit of `text`, yet str() still gives an
    // empty string, so it stays distinct from nullopt.
    text << in.rdbuf();
    return text.str();
  }
};

}  // namespace

SystemQueries& localSystem() {
  static LocalSystem system;
  return system;
}

}  // namespace kestrin
