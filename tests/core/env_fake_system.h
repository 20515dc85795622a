/*
 * Answers the queries of SystemQueries from tables that a test fills before the call, so choices
 * about folders can be tried without touching the real disk. Folders made during the call join the
 * existing ones, and later queries see them. The lists created and queried keep a record that the
 * test can read afterwards.
 */
#pragma once
// A machine made of tables, behind SystemQueries.
#include <map>
#include <set>

#include "env/system_queries.h"

namespace kestrin {

struct FakeMount {
  std::wstring point;
  std::string type;
  std::uint32_t freeMB;
};

class FakeSystem final : public SystemQueries {
 public:
  std::optional<std::wstring> cwd;
  std::map<std::string, std::wstring> variables;
  std::vector<FakeMount> mounts;
  std::set<std::wstring> folders;               // existing paths besides mount points
  std::map<std::wstring, std::string> files;    // path -> content
  std::vector<std::wstring> created;            // folders made, in order
  std::vector<std::wstring> queried;            // paths given to volumeSpace
  bool refuseMakeDirectory = false;

  std::optional<std::wstring> currentDirectory() override { return cwd; }

  std::optional<std::wstring> environment(const char* name) override {
    const auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  }

  std::vector<MountedFileSystem> mountedFileSystems() override {
    std::vector<MountedFileSystem> list;
    for (const FakeMount& m : mounts) list.push_back({m.point, m.type});
    return list;
  }

  // Answers for existing paths from the mount with the longest matching point; the
  // free megabytes come as 4 KiB blocks.
  bool volumeSpace(const std::wstring& path, VolumeSpace& space) override {
    queried.push_back(path);
    if (!pathExists(path)) return false;
    const FakeMount* best = nullptr;
    for (const FakeMount& m : mounts) {
      // The added slash keeps /home from claiming /homes/a. The root needs its own test, since "/"
      // plus a slash would not match /usr.
      const bool under = m.point == L"/" || path == m.point ||
                         path.compare(0, m.point.size() + 1, m.point + L"/") == 0;
      // At equal length the later mount wins, as a file system mounted over another hides it.
      if (under && (best == nullptr || m.point.size() >= best->point.size())) best = &m;
    }
    if (best == nullptr) return false;
    // 256 blocks of 4096 bytes make 1 MB; widened first, since 32 bits would overflow from
    // 16777216 MB on.
    space = {std::uint64_t{best->freeMB} * 256, 4096};
    return true;
  }

  bool pathExists(const std::wstring& path) override {
    if (folders.count(path) != 0 || files.count(path) != 0) return true;
    for (const FakeMount& m : mounts) {
      if (m.point == path) return true;
    }
    return false;
  }

  bool makeDirectory(const std::wstring& path) override {
    // An existing path is refused and not recorded; a missing parent is no obstacle here, unlike
    // with mkdir.
    if (refuseMakeDirectory || pathExists(path)) return false;
    folders.insert(path);
    created.push_back(path);
    return true;
  }

  std::optional<std::string> readTextFile(const std::wstring& path) override {
    const auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace kestrin
