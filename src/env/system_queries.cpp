/*
 * Turns raw answers about the machine into the folders and free-space figures from which a
 * download destination is chosen. Every question goes through the SystemQueries passed in, and
 * nothing is kept between calls, so each result reflects the machine at that moment. Failures
 * become an empty string or 0 instead of an error, which lets a caller simply move on to its next
 * candidate. The download folder builds on the profile folder, which the caller fetches first and
 * hands in.
 */
#include "env/system_queries.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "env/xdg_user_dirs.h"

namespace kestrin {

namespace {

constexpr std::uint64_t kBytesPerMB = 1048576;
// Longest working directory and profile folder taken; a longer value counts as empty.
constexpr std::size_t kMaxCurrentDirChars = 1023;
constexpr std::size_t kMaxProfileDirChars = 1022;

// The kernel's virtual file systems: never a place for a download.
constexpr std::array<std::string_view, 21> kVirtualFileSystems = {
    "proc",    "sysfs",    "devtmpfs", "devpts",      "cgroup",   "cgroup2",  "securityfs",
    "debugfs", "tracefs",  "pstore",   "bpf",         "mqueue",   "hugetlbfs", "configfs",
    "fusectl", "autofs",   "binfmt_misc", "efivarfs", "nsfs",     "ramfs",    "rpc_pipefs"};

// The match is on the exact type name. tmpfs is not in the list, so such a mount stays in the
// drive table.
bool isVirtual(const std::string& type) {
  return std::find(kVirtualFileSystems.begin(), kVirtualFileSystems.end(), type) !=
         kVirtualFileSystems.end();
}

std::wstring variableOrEmpty(const char* name, SystemQueries& system) {
  return system.environment(name).value_or(std::wstring());
}

// ${XDG_CONFIG_HOME:-home/.config}/user-dirs.dirs
std::wstring userDirsFile(const std::wstring& home, SystemQueries& system) {
  std::wstring config = variableOrEmpty("XDG_CONFIG_HOME", system);
  // A relative XDG_CONFIG_HOME is ignored like an unset one, so the lookup never depends on the
  // working directory.
  if (config.empty() || config.front() != L'/') config = home + L"/.config";
  return config + L"/user-dirs.dirs";
}

}  // namespace

std::uint32_t queryFreeMB(const std::wstring& root, SystemQueries& system) {
  VolumeSpace space;
  if (!system.volumeSpace(root, space)) return 0;
  // blocks x size / 2^20 without an intermediate overflow: split the block count at
  // 2^20. Unsigned arithmetic keeps the low 32 bits right even if the product wraps.
  const std::uint64_t whole = (space.availableBlocks / kBytesPerMB) * space.fragmentSize;
  // The remainder is below 2^20, so this product fits for any realistic fragment size. Example:
  // 3,000,000 blocks of 4,096 bytes split into 2 and 902,848, giving 8,192 + 3,526 = 11,718 MB.
  const std::uint64_t part =
      (space.availableBlocks % kBytesPerMB) * space.fragmentSize / kBytesPerMB;
  return static_cast<std::uint32_t>(whole + part);
}

std::wstring getCurrentDir(SystemQueries& system) {
  std::wstring dir = system.currentDirectory().value_or(std::wstring());
  // Cleared rather than cut, because a shortened path would name a different folder.
  if (dir.size() > kMaxCurrentDirChars) dir.clear();
  return dir;
}

std::wstring getUserProfileDir(SystemQueries& system) {
  std::wstring home = variableOrEmpty("USERPROFILE", system);
  if (home.empty()) home = variableOrEmpty("HOME", system);
  // The length is tested after the choice, so an overlong USERPROFILE gives an empty result and
  // does not fall back to HOME.
  if (home.size() > kMaxProfileDirChars) home.clear();
  return home;
}

std::wstring getUserDownloadsDir(const std::wstring& home, SystemQueries& system) {
  // Without this return an empty home would turn into "/Downloads" at the file system root.
  if (home.empty()) return home;
  std::wstring folder = home + L"/Downloads";
  if (const auto text = system.readTextFile(userDirsFile(home, system))) {
    if (auto named = xdgDownloadDir(*text, home)) folder = std::move(*named);
  }
  // If the folder cannot be made, its path is returned all the same.
  if (!system.pathExists(folder)) system.makeDirectory(folder);  // result ignored
  return folder;
}

DriveFreeSpaceTable getDriveFreeSpaceTable(SystemQueries& system) {
  DriveFreeSpaceTable table;
  for (const MountedFileSystem& mount : system.mountedFileSystems()) {
    if (mount.mountPoint.empty() || isVirtual(mount.type)) continue;
    // A failed query is stored as 0, the same as a full volume, and getDefaultDestination passes
    // over both.
    table[mount.mountPoint] = queryFreeMB(mount.mountPoint, system);
  }
  return table;
}

}  // namespace kestrin
