#include "engine/destination_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <libtorrent/torrent_info.hpp>

namespace kestrin {
namespace {

// Opens relative below folder, one component at a time, none of them followed when it
// is a symbolic link; -1 when that fails or a component is "." or "..". O_NONBLOCK keeps
// a FIFO in the file's place from holding the call.
int openInside(const std::string& folder, const std::string& relative, int flags) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  std::size_t from = 0;
  while (true) {
    const std::size_t slash = relative.find('/', from);
    const std::string name = relative.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (name.empty() || name == "." || name == "..") {
      ::close(dir);
      return -1;
    }
    const bool last = slash == std::string::npos;
    const int next = ::openat(dir, name.c_str(),
                              last ? flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                                   : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    if (next < 0 || last) return next;
    dir = next;
    from = slash + 1;
  }
}

}  // namespace

void cutOversizedFiles(const lt::torrent_info& torrent, const std::string& folder) {
  const lt::file_storage& files = torrent.files();
  for (const lt::file_index_t i : files.file_range()) {
    if (files.pad_file_at(i)) continue;
    const int fd = openInside(folder, files.file_path(i), O_WRONLY);
    if (fd < 0) continue;  // not there yet, or not a file of the folder
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > files.file_size(i))
      (void)::ftruncate(fd, files.file_size(i));  // a refusal leaves the launch to refuse it
    ::close(fd);
  }
}

HeldFile::HeldFile(const std::string& folder, const std::string& relative, std::int64_t size) {
  fd_ = openInside(folder, relative, O_RDONLY);
  if (fd_ < 0) return;
  struct stat st {};
  const FileIdentity found = ::fstat(fd_, &st) == 0 ? identityOfStat(st) : FileIdentity{};
  if (!found.known() || (size >= 0 && found.size != size)) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  identity_ = found;
}

bool HeldFile::stillAt(const std::string& path) const {
  struct stat held {};
  if (fd_ < 0 || ::fstat(fd_, &held) != 0 || held.st_nlink == 0) return false;
  const FileIdentity there = identityAt(path);
  return there.known() && there.device == identity_.device && there.inode == identity_.inode;
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), identity_(std::exchange(other.identity_, {})) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    identity_ = std::exchange(other.identity_, {});
  }
  return *this;
}

}  // namespace kestrin
