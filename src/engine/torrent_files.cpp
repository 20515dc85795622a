/*
 * Answers questions about a torrent's files through one loop, forEachFile, which passes the
 * visitor the storage and a file index. The visitor returns true to go on and false once it has
 * its answer, which it leaves in a variable of the calling function. That variable's starting
 * value, empty or zero, is the result when nothing matches.
 */
#include "engine/torrent_files.h"

#include <algorithm>

#include <libtorrent/torrent_info.hpp>

namespace kestrin {
namespace {

// The ".exe" extension exactly, from the last dot of the file name.
bool isInstallerName(const std::string& name) {
  const auto dot = name.rfind('.');
  // Compares everything from the last dot on, so setup.exe passes while setup.exe.bak and
  // setup.EXE do not.
  return dot != std::string::npos && name.compare(dot, std::string::npos, ".exe") == 0;
}

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  // Passing both end iterators makes paths of different length unequal. Bytes outside A to Z must
  // match exactly, non-ASCII letters included.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Visits the files until visit returns false.
template <typename Visit>
void forEachFile(const lt::torrent_info& torrent, Visit visit) {
  const lt::file_storage& files = torrent.files();
  for (const lt::file_index_t i : files.file_range()) {
    if (files.pad_file_at(i)) continue;
    if (!visit(files, i)) return;
  }
}

}  // namespace

std::string installerPathOf(const lt::torrent_info& torrent) {
  std::string found;
  forEachFile(torrent, [&](const lt::file_storage& files, lt::file_index_t i) {
    if (!isInstallerName(std::string(files.file_name(i)))) return true;
    found = files.file_path(i);
    return false;
  });
  return found;
}

std::vector<std::string> fileListOf(const lt::torrent_info& torrent) {
  std::vector<std::string> list;
  forEachFile(torrent, [&](const lt::file_storage& files, lt::file_index_t i) {
    list.push_back(files.file_path(i));
    return true;
  });
  return list;
}

std::int64_t fileSizeOf(const lt::torrent_info& torrent, const std::string& path) {
  // An empty file gives 0 too, so 0 alone does not prove that the path is absent.
  std::int64_t size = 0;
  forEachFile(torrent, [&](const lt::file_storage& files, lt::file_index_t i) {
    if (!equalsIgnoringAsciiCase(files.file_path(i), path)) return true;
    size = files.file_size(i);
    return false;
  });
  return size;
}

std::int64_t payloadSizeOf(const lt::torrent_info& torrent) {
  std::int64_t size = 0;
  forEachFile(torrent, [&](const lt::file_storage& files, lt::file_index_t i) {
    size += files.file_size(i);
    return true;
  });
  return size;
}

}  // namespace kestrin
