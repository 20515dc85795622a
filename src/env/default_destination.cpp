#include "env/default_destination.h"

#include <array>
#include <string_view>

#include "env/system_queries.h"

namespace kestrin {

namespace {

// Folders of the system itself: a program started from one of them (by a launcher or
// a service) is not proposed its working directory.
constexpr std::array<std::wstring_view, 13> kSystemFolders = {
    L"/usr", L"/etc", L"/bin",  L"/sbin", L"/lib", L"/lib32", L"/lib64",
    L"/boot", L"/dev", L"/proc", L"/sys", L"/run", L"/var"};

bool isSystemFolder(std::wstring_view dir) {
  if (dir == L"/") return true;
  for (const std::wstring_view folder : kSystemFolders) {
    if (dir.substr(0, folder.size()) == folder &&
        (dir.size() == folder.size() || dir[folder.size()] == L'/')) {
      return true;
    }
  }
  return false;
}

// `path` without the slashes it ends with ("/" stays "/").
std::wstring_view withoutTrailingSlashes(std::wstring_view path) {
  while (path.size() > 1 && path.back() == L'/') path.remove_suffix(1);
  return path;
}

// The player's home folder (HOME, or the profile folder that getUserProfileDir takes):
// desktop launchers start programs there, and an installer dropped into it lies loose
// among the player's own files.
bool isHomeFolder(std::wstring_view dir, SystemQueries& system) {
  const std::wstring named[] = {system.environment("HOME").value_or(std::wstring()),
                                getUserProfileDir(system)};
  for (const std::wstring& home : named) {
    if (!home.empty() && withoutTrailingSlashes(dir) == withoutTrailingSlashes(home)) return true;
  }
  return false;
}

// `folder` + "/" + `name`, with one "/" between them.
std::wstring joinPath(const std::wstring& folder, const wchar_t* name) {
  if (!folder.empty() && folder.back() == L'/') return folder + name;
  return folder + L"/" + name;
}

// `path` without its last component; empty when nothing is left to strip.
std::wstring parentOf(const std::wstring& path) {
  std::size_t end = path.find_last_not_of(L'/');
  if (end == std::wstring::npos) return std::wstring();  // "/" or empty
  const std::size_t slash = path.rfind(L'/', end);
  if (slash == std::wstring::npos) return std::wstring();  // relative, one component
  const std::size_t keep = path.find_last_not_of(L'/', slash);
  return keep == std::wstring::npos ? std::wstring(L"/") : path.substr(0, keep + 1);
}

}  // namespace

std::uint32_t getFreeDiskSpaceMB(const std::wstring& path, SystemQueries& system) {
  // A destination that does not exist yet will be created on the volume of its nearest
  // existing ancestor.
  std::wstring at = path;
  while (!at.empty() && !system.pathExists(at)) at = parentOf(at);
  if (at.empty()) return 0;
  return queryFreeMB(at, system);
}

std::uint32_t getFreeDiskSpaceMB(const std::wstring& path) {
  return getFreeDiskSpaceMB(path, localSystem());
}

std::wstring getDefaultDestination(SystemQueries& system) {
  const std::wstring cur = getCurrentDir(system);
  if (!isSystemFolder(cur) && !isHomeFolder(cur, system) && getFreeDiskSpaceMB(cur, system) > 0) {
    return cur;
  }

  const std::wstring home = getUserProfileDir(system);
  if (getFreeDiskSpaceMB(home, system) > 0) return getUserDownloadsDir(home, system);

  std::wstring answer;
  for (const auto& [mountPoint, freeMB] : getDriveFreeSpaceTable(system)) {
    if (freeMB > 0) answer = joinPath(mountPoint, L"Downloads");
  }
  return answer;
}

std::wstring getDefaultDestination() { return getDefaultDestination(localSystem()); }

}  // namespace kestrin
