#pragma once
// A small single-file torrent ("Setup.exe", 40 KiB) made once per test process.
#include <filesystem>
#include <string>

#include <unistd.h>

#include "torrent_maker.h"

namespace kestrin {

inline const std::string& smallTorrent() {
  static const std::string bytes = [] {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kestrin-torrent-" + std::to_string(::getpid()));
    tools::TorrentOptions options;
    options.content = dir / "Setup.exe";
    std::string made;
    if (tools::writePayload(options.content, 40 * 1024)) made = tools::makeTorrent(options);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return made;
  }();
  return bytes;
}

}  // namespace kestrin
