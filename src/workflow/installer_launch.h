#pragma once
// Starting the downloaded installer as a process of its own.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "engine/file_identity.h"

namespace kestrin {

// destination + "/" + the installer's path inside the torrent; nothing merged or dropped,
// so a destination of "/" gives "//Setup.exe", which the system accepts.
std::wstring installerFullPath(const std::wstring& destination, const std::wstring& installer);

// The path with its last component removed ("/a/b/Setup.exe" -> "/a/b", "//Setup.exe" -> "/").
std::wstring parentFolder(const std::wstring& path);

// True when path names the very file the download verified: the same file (device and
// inode) of the same size. Anything else in its place (a file swapped in, one grown
// since) is not started.
bool isVerifiedInstaller(const std::wstring& path, const FileIdentity& verified);

struct LaunchOptions {
  int attempts = 8;
  std::chrono::milliseconds pause{1000};  // after every failed attempt, the last one too
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: really sleep
};

// Starts the installer with no arguments, the program's environment, its own folder as
// working directory and a session of its own, so it runs on after the downloader ends.
// It inherits standard input, output and error and no other descriptor, and starts with
// every signal at its default and an empty signal mask.
// The owner's execute bit is set first: a downloaded file is never executable by itself.
// A file the system cannot execute (a Windows program) is run through `wine` when one is
// on PATH. Returns the new process id, or -1 when every attempt failed.
pid_t launch(std::wstring path, const LaunchOptions& options = {});

}  // namespace kestrin
