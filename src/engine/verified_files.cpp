#include "engine/verified_files.h"

#include <sys/stat.h>

#include <cerrno>

#include <libtorrent/file_storage.hpp>

namespace kestrin {

namespace {

// At most this many files are held open; the files of a torrent with more are looked at
// by their paths alone, so that a torrent of thousands of files does not take the
// descriptors that the library and its connections need.
constexpr std::size_t kMostHeld = 64;

bool nothingAt(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

bool VerifiedFiles::anyLost(const lt::file_storage& files, const std::vector<std::int64_t>& verified,
                            const std::string& folder, Look look) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool lost = false;
  for (const lt::file_index_t i : files.file_range()) {
    const int index = static_cast<int>(i);
    const auto at = static_cast<std::size_t>(index);
    if (files.pad_file_at(i)) continue;
    if (at >= verified.size() || verified[at] == 0) {
      held_.erase(index);
      continue;
    }
    const std::string path = files.file_path(i, folder);
    auto held = held_.find(index);
    if (held == held_.end()) {
      HeldFile file;
      if (held_.size() < kMostHeld) file = HeldFile(folder, files.file_path(i), -1);
      if (!file.identity().known()) {
        // Not held (too many held already, a link in its place, a folder that cannot be
        // read): lost only when nothing is there at all; looked at again next time.
        if (nothingAt(path)) lost = true;
        continue;
      }
      held = held_.emplace(index, std::move(file)).first;
    }
    if (look == Look::SameFile ? !held->second.stillAt(path) : nothingAt(path)) lost = true;
  }
  return lost;
}

void VerifiedFiles::forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_.clear();
}

}  // namespace kestrin
