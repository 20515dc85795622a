#pragma once
// Which file a path names: what the download job records of the installer it verified,
// and what the hand-off compares with before it starts the file.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kestrin {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = -1;  // negative: no file

  bool known() const { return size >= 0; }
  bool operator==(const FileIdentity&) const = default;
};

// The regular file that path names now, symbolic links followed as starting it would
// follow them; unknown when there is none or it is not a regular file.
FileIdentity identityAt(const std::string& path);

// The same, of what stat or fstat found.
FileIdentity identityOfStat(const struct stat& st);

}  // namespace kestrin
