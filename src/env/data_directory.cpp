#include "env/data_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/atomic_file.h"
#include "common/text.h"

namespace kestrin {

namespace {

// LOCALAPPDATA and APPDATA are taken only below this many characters.
constexpr std::size_t kMaxRootChars = 255;
constexpr std::size_t kReadChunkBytes = 1024;

struct Root {
  std::wstring path;
  bool fromXdg = false;  // the platform's per-user data folder
};

std::wstring variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::wstring() : utf8ToWide(value);
}

Root findRoot() {
  for (const char* name : {"LOCALAPPDATA", "APPDATA"}) {
    std::wstring value = variable(name);
    if (!value.empty() && value.size() < kMaxRootChars) return {std::move(value), false};
  }
  std::wstring xdg = variable("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == L'/') return {std::move(xdg), true};
  const std::wstring home = variable("HOME");
  if (!home.empty()) return {home + L"/.local/share", true};
  return {};
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

void makeFolder(const std::string& path, mode_t mode) {
  if (!exists(path)) ::mkdir(path.c_str(), mode);  // a failure shows at the open
}

// The XDG data folder is created with its missing parents, owner only, as the XDG
// base directory rules ask of a program that writes there.
void makeXdgRoot(const std::string& root) {
  for (std::size_t slash = root.find('/', 1); slash != std::string::npos;
       slash = root.find('/', slash + 1)) {
    makeFolder(root.substr(0, slash), 0700);
  }
  makeFolder(root, 0700);
}

}  // namespace

std::wstring DataDirectory::dataRoot() const { return findRoot().path; }

std::wstring DataDirectory::entryFilePath(const std::wstring& entry) const {
  const Root root = findRoot();
  if (root.path.empty()) return std::wstring();
  if (root.fromXdg) makeXdgRoot(wideToUtf8(root.path));
  std::wstring path = root.path;
  for (const std::wstring& level : {std::wstring(L"/Kestrin"), std::wstring(L"/downloader"),
                                    L"/" + entry}) {
    path += level;
    makeFolder(wideToUtf8(path), 0777);
  }
  return path + L"/.data";
}

int DataDirectory::writeEntry(const std::string& content, const std::wstring& entry) const {
  const std::wstring path = entryFilePath(entry);
  if (path.empty()) return 2;
  // Replaced whole or not at all, so a full disk never leaves a cut entry behind; owner
  // only, as a file made with mkstemp always was.
  return replaceFileAtomically(wideToUtf8(path), content, 0600) ? 0 : 2;
}

bool DataDirectory::entryExists(const std::wstring& entry) const {
  const std::wstring path = entryFilePath(entry);
  return !path.empty() && exists(wideToUtf8(path));
}

int DataDirectory::readEntry(std::string& out, const std::wstring& entry) const {
  const std::wstring path = entryFilePath(entry);
  if (path.empty() || !exists(wideToUtf8(path))) return 1;
  // Opened again: a file removed in the meantime is created empty, as an entry that
  // was never written.
  const std::string again = wideToUtf8(entryFilePath(entry));
  const int fd = ::open(again.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return 2;
  char chunk[kReadChunkBytes];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return 0;
}

}  // namespace kestrin
