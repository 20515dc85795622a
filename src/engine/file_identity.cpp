/*
 * Reduces a stat result to device, inode and size; a failed stat gives the unknown identity, size
 * -1.
 */
#include "engine/file_identity.h"

namespace kestrin {

FileIdentity identityOfStat(const struct stat& st) {
  // A directory has an st_size too and would otherwise count as known.
  if (!S_ISREG(st.st_mode)) return {};
  return FileIdentity{st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_size)};
}

FileIdentity identityAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return identityOfStat(st);
}

}  // namespace kestrin
