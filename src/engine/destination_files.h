#pragma once
// The torrent's files as they lie in the destination folder, looked at without leaving
// it: every component of a file's path below the folder is opened without following a
// symbolic link, so a link planted in the folder never sends a cut or a look elsewhere.
#include <cstdint>
#include <string>

#include <libtorrent/fwd.hpp>

#include "engine/file_identity.h"

namespace kestrin {

// libtorrent 2.0 leaves a file that is longer than the torrent's as it is: its pieces
// verify, and the tail of whatever lay there before (an earlier release of the installer)
// stays appended. Cuts every such file of the torrent in folder to the torrent's size.
// Files that are not regular (a FIFO, a device) are left alone.
void cutOversizedFiles(const lt::torrent_info& torrent, const std::string& folder);

// A file of the destination held open for reading from its first look on, so that its
// identity stays the file's own: on FAT and exFAT the inode number is made up whenever
// the file is read in again and may change once nobody holds it. Holding it for reading
// does not keep it from being executed.
class HeldFile {
 public:
  HeldFile() = default;
  // relative: the file's path inside folder; held only when it is a regular file of
  // exactly size bytes, or of any size when size is negative.
  HeldFile(const std::string& folder, const std::string& relative, std::int64_t size);
  ~HeldFile();
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Unknown unless the file is held.
  const FileIdentity& identity() const { return identity_; }
  // True while the file held is still the one at path: not removed, nor replaced by
  // another file.
  bool stillAt(const std::string& path) const;

 private:
  int fd_ = -1;
  FileIdentity identity_;
};

}  // namespace kestrin
