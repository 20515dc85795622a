#pragma once
// What the default destination asks of the machine, behind a small interface so that
// tests can feed any machine. Paths are wide strings; the real implementation converts
// them to UTF-8 at the system call.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrin {

// One line of the mount table.
struct MountedFileSystem {
  std::wstring mountPoint;
  std::string type;  // "ext4", "proc", ...
};

// The two statvfs fields that free space is computed from.
struct VolumeSpace {
  std::uint64_t availableBlocks = 0;  // f_bavail
  std::uint64_t fragmentSize = 0;     // f_frsize
};

class SystemQueries {
 public:
  virtual ~SystemQueries() = default;

  // The working directory; nullopt when it cannot be read.
  virtual std::optional<std::wstring> currentDirectory() = 0;
  // The variable's value; nullopt when it is not set.
  virtual std::optional<std::wstring> environment(const char* name) = 0;
  // The mounted file systems in the order the system lists them.
  virtual std::vector<MountedFileSystem> mountedFileSystems() = 0;
  // statvfs of the path as given; false when the query fails.
  virtual bool volumeSpace(const std::wstring& path, VolumeSpace& space) = 0;
  virtual bool pathExists(const std::wstring& path) = 0;
  // Creates one folder with default permissions; false on failure.
  virtual bool makeDirectory(const std::wstring& path) = 0;
  // A small text file's bytes; nullopt when it cannot be read.
  virtual std::optional<std::string> readTextFile(const std::wstring& path) = 0;
};

// The machine this process runs on.
SystemQueries& localSystem();

// Free megabytes of the volume that the system understands by `root`, passed
// unchanged: f_bavail x f_frsize / 1,048,576, truncated, low 32 bits. 0 on failure.
std::uint32_t queryFreeMB(const std::wstring& root, SystemQueries& system);

// The working directory; empty when it cannot be read or is longer than 1,023
// characters.
std::wstring getCurrentDir(SystemQueries& system);

// USERPROFILE when it is set, else HOME; empty when neither is set or the value is
// longer than 1,022 characters.
std::wstring getUserProfileDir(SystemQueries& system);

// The user's download folder under `home`: XDG_DOWNLOAD_DIR from user-dirs.dirs, else
// home + "/Downloads". Created when missing (the result of the creation is ignored).
// Empty when `home` is empty.
std::wstring getUserDownloadsDir(const std::wstring& home, SystemQueries& system);

// Mount point -> free megabytes of every mounted file system except the kernel's
// virtual ones, ordered by mount point. A mount point listed twice keeps its last value.
using DriveFreeSpaceTable = std::map<std::wstring, std::uint32_t>;
DriveFreeSpaceTable getDriveFreeSpaceTable(SystemQueries& system);

}  // namespace kestrin
