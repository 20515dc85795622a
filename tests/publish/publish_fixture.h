#pragma once
// What the publisher's tests share: a scratch folder, a small installer with its torrent,
// and the recommended document for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "publish/document_writing.h"
#include "publish/findings.h"
#include "publish/recommended_document.h"
#include "publish/torrent_making.h"
#include "torrent_maker.h"

namespace kestrin::publish {

// A folder of its own under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> next{0};
    path_ = std::filesystem::temp_directory_path() /
            ("kestrin-publish-test-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An installer of `bytes` pseudo-random bytes in `folder`, and its torrent.
struct Installer {
  std::filesystem::path file;
  std::string torrent;
};

inline Installer makeInstaller(const std::filesystem::path& folder, std::uint64_t bytes,
                               std::vector<std::string> trackers = {}, std::vector<std::string> webSeeds = {},
                               int pieceBytes = 16 * 1024, std::uint32_t seed = 1) {
  Installer made;
  made.file = folder / "arvik_setup.exe";
  EXPECT_TRUE(tools::writePayload(made.file, bytes, seed));
  TorrentRecipe recipe;
  recipe.content = made.file;
  recipe.pieceBytes = pieceBytes;
  recipe.trackers = std::move(trackers);
  recipe.webSeeds = std::move(webSeeds);
  EXPECT_EQ(makeTorrent(recipe, made.torrent), TorrentMaking::Made);
  return made;
}

// Findings with this severity whose topic and message contain the given texts.
inline int countFindings(const Findings& findings, Severity severity, const std::string& topic,
                         const std::string& text) {
  int n = 0;
  for (const Finding& f : findings.list()) {
    if (f.severity == severity && f.topic.find(topic) != std::string::npos &&
        f.message.find(text) != std::string::npos) {
      ++n;
    }
  }
  return n;
}

inline std::string describe(const Findings& findings) {
  std::string text;
  for (const Finding& f : findings.list()) {
    text += std::string(severityName(f.severity)) + ": " + f.topic + ": " + f.message + "\n";
  }
  return text;
}

}  // namespace kestrin::publish
