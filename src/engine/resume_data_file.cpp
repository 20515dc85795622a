#include "engine/resume_data_file.h"

#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace kestrin {

std::string resumeDataPath(const std::string& savePath, const std::string& torrentName) {
  return savePath + "/" + torrentName + ".fastresume";
}

namespace {

// Closes the descriptor when it goes out of scope.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool readResumeDataFile(const std::string& path, std::vector<char>& buffer) {
  // O_NONBLOCK: a FIFO put in the folder under the file's name would otherwise hold the
  // open (and the start of the download) until somebody writes to it.
  const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return false;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size < 0 || st.st_size > kResumeDataFileLimit) return false;
  try {
    buffer.assign(static_cast<std::size_t>(st.st_size), '\0');
  } catch (const std::bad_alloc&) {
    buffer.clear();
    return false;
  }
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(file.fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      buffer.clear();
      return false;
    }
    if (n == 0) break;  // the file shrank meanwhile: what there is
    got += static_cast<std::size_t>(n);
  }
  buffer.resize(got);
  return true;
}

bool replaceResumeDataFile(const std::string& path, const std::vector<char>& bytes) {
  return replaceFileAtomically(path, std::string_view(bytes.data(), bytes.size()));
}

void removeResumeDataFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace kestrin
