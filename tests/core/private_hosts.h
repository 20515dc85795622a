#pragma once
// Gives the calling thread, and every thread it starts from then on, a mount namespace of
// its own in which /etc/hosts is the given text, so that a test can name a loopback
// server by a host name the system's resolver answers. Like private_network.h, it works
// where the test runs as its namespace's root (scripts/test) and refuses elsewhere.
#include <sched.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kestrin {

// file: where the hosts text is written; it must outlive the lookups (the bind mount
// holds it open even once removed).
inline bool usePrivateHosts(const std::string& text, const std::filesystem::path& file) {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // Nothing mounted here may reach the namespace the test was started in.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  {
    std::ofstream out(file, std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return ::mount(file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace kestrin
