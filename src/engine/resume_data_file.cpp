#include "engine/resume_data_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace kestrin {

std::string resumeDataPath(const std::string& savePath, const std::string& torrentName) {
  return savePath + "/" + torrentName + ".fastresume";
}

bool readResumeDataFile(const std::string& path, std::vector<char>& buffer) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  buffer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

namespace {

bool writeAll(int fd, const std::vector<char>& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool replaceResumeDataFile(const std::string& path, const std::vector<char>& bytes) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

void removeResumeDataFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace kestrin
