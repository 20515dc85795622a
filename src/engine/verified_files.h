#pragma once
// The job's files that hold verified pieces, each held open for reading from the look
// that first finds it so. A file so held is gone when it is no longer at its path, or when
// another file is: the library writes to an open file even once it has been removed, and
// opens a new, empty one at the same path the next time it opens the file (it closes them
// every few MiB). Holding the old one keeps its inode from being handed to the new one.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <libtorrent/fwd.hpp>

#include "engine/destination_files.h"

namespace kestrin {

class VerifiedFiles {
 public:
  // What counts as lost: with SameFile, a file that is not at its path or another file
  // that is; with AnyFile, only a file with nothing at its path (once the job has
  // recorded the installer it verified, which file stands at the path is the hand-off's
  // question).
  enum class Look { SameFile, AnyFile };
  // verified: the bytes of verified pieces in each file, by file index (the library's
  // file progress at piece granularity). True when a file with verified bytes in folder is
  // lost since it was first seen with them. A file seen with none is let go.
  bool anyLost(const lt::file_storage& files, const std::vector<std::int64_t>& verified,
               const std::string& folder, Look look);
  // Lets every file go: the files are checked afresh, as they are on the disk now.
  void forget();

 private:
  std::mutex mutex_;
  std::map<int, HeldFile> held_;  // by file index
};

}  // namespace kestrin
