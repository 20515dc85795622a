#include "workflow/installer_launch.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "common/text.h"
#include "common/trace.h"

extern char** environ;

namespace kestrin {

std::wstring installerFullPath(const std::wstring& destination, const std::wstring& installer) {
  return destination + L"/" + installer;
}

std::wstring parentFolder(const std::wstring& path) {
  const auto slash = path.find_last_of(L'/');
  if (slash == std::wstring::npos) return L"";
  std::wstring parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == L'/') parent.pop_back();
  return parent.empty() ? L"/" : parent;
}

bool isVerifiedInstaller(const std::wstring& path, const FileIdentity& verified) {
  return verified.known() && identityAt(wideToUtf8(path)) == verified;
}

namespace {

// The first executable `name` found on PATH, or empty.
std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string dirs(path);
  std::size_t from = 0;
  while (from <= dirs.size()) {
    const std::size_t colon = std::min(dirs.find(':', from), dirs.size());
    const std::string dir = dirs.substr(from, colon - from);
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    from = colon + 1;
  }
  return {};
}

// One attempt; returns the pid or sets `error` to the errno of the failure.
pid_t spawnOnce(const std::string& file, const std::string& workDir, int& error) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  // Standard input, output and error only. Without this the installer held the
  // downloader's sockets (7 of them, the listening one among them): port 10010 stayed
  // taken and peers still reached a process that no longer served them. Closing in the
  // child covers every descriptor, also those libtorrent and libcurl open without
  // close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Every signal at its default and none blocked, as a program started from the desktop
  // has them. An ignored signal survives exec: one the downloader was started with
  // (SIGINT in a shell script's background job, SIGHUP under nohup), SIGPIPE where a
  // library ignores it (libdbus does when it connects, unless told not to), and glibc's
  // own two (32 and 33), which its posix_spawn sets to ignored in the child unless they
  // are in this set. sigfillset leaves those two out, so the set is filled byte by byte.
  sigset_t every;
  std::memset(&every, 0xff, sizeof every);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &every);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string program = file;
  std::vector<char*> argv{program.data(), nullptr};
  pid_t pid = -1;
  error = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  if (error == ENOEXEC) {
    // Not a program of this system: a Windows installer runs through wine when present.
    std::string wine = findOnPath("wine");
    if (!wine.empty()) {
      std::vector<char*> wineArgv{wine.data(), program.data(), nullptr};
      error = posix_spawn(&pid, wine.c_str(), &actions, &attr, wineArgv.data(), environ);
    }
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

}  // namespace

pid_t launch(std::wstring path, const LaunchOptions& options) {
  traceLine(L"launch:%ls\n", path.c_str());
  const std::string file = wideToUtf8(path);
  const std::string workDir = wideToUtf8(parentFolder(path));

  for (int attempt = 0; attempt < options.attempts; ++attempt) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IXUSR))
      ::chmod(file.c_str(), st.st_mode | S_IXUSR);
    int error = 0;
    const pid_t pid = spawnOnce(file, workDir, error);
    if (pid > 0) return pid;
    traceLine(L"fail to launch:%ls\n, last error is %d", path.c_str(), error);
    if (options.sleep)
      options.sleep(options.pause);
    else
      std::this_thread::sleep_for(options.pause);
  }
  return -1;
}

}  // namespace kestrin
