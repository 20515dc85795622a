#pragma once
// Loopback swarms for the download job's tests: a payload and its torrent in a folder of
// the test's own, engines initialised from a local content server, and bounded waits.
// Each test runs in a network namespace of its own (private_network.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "content_server.h"
#include "engine/download_engine.h"
#include "private_network.h"
#include "torrent_maker.h"
#include "wait_until.h"

namespace kestrin {

inline const std::string kSeedPath = "/games/arvik/seed/arvik.php?x=1";

using tools::waitUntil;

inline std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DownloadJobTest : public ::testing::Test {
 protected:
  using Settings = std::map<std::string, std::string>;

  void SetUp() override {
    ASSERT_TRUE(enterPrivateNetwork())
        << "engine tests run inside a private network namespace (scripts/test)";
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("kestrin-job-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(seedDir());
    std::filesystem::create_directories(downloadDir());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path seedDir() const { return root_ / "seed"; }
  std::filesystem::path downloadDir() const { return root_ / "download"; }

  // Writes the payload file seedDir()/"Setup.exe" of size bytes, beginning with head,
  // and returns its torrent.
  std::string makeInstallerTorrent(std::uint64_t size, std::vector<std::string> trackers = {},
                                   std::vector<std::string> webSeeds = {},
                                   int pieceSize = 16 * 1024, const std::string& head = {}) {
    tools::TorrentOptions options;
    options.content = seedDir() / "Setup.exe";
    options.pieceSize = pieceSize;
    options.trackers = std::move(trackers);
    options.webSeeds = std::move(webSeeds);
    if (!tools::writePayload(options.content, size)) return {};
    if (!head.empty()) {
      std::fstream file(options.content, std::ios::binary | std::ios::in | std::ios::out);
      file.write(head.data(), static_cast<std::streamsize>(head.size()));
      if (!file) return {};
    }
    return tools::makeTorrent(options);
  }

  // An engine (its own instance, not the process's) initialised from a content server
  // that serves torrent with these policy values and session settings.
  //
  // Unless the test says otherwise, the engine waits 1 s, not the document's 60 s, before
  // it connects to a peer again: libtorrent 2.0.8 refuses about one encrypted handshake in
  // 256 between two of its sessions (a shared secret that begins with a zero byte is
  // hashed unpadded on one side), and a test with one seeder would then wait a minute.
  std::unique_ptr<DownloadEngine> initEngine(const std::string& torrent, const Settings& policy = {},
                                             Settings settings = {}) {
    tools::ContentServer server(torrent);
    for (const auto& [key, value] : policy) server.setPolicy(key, value);
    settings.emplace("min_reconnect_time", "1");
    for (const auto& [key, value] : settings) server.setSetting(key, value);
    auto engine = std::make_unique<DownloadEngine>();
    if (engine->init(server.baseUrl(), kSeedPath) != EngineResult::Ok) return nullptr;
    return engine;
  }

  bool downloadMatchesPayload(const std::string& name = "Setup.exe") const {
    const std::string seeded = fileBytes(seedDir() / name);
    return !seeded.empty() && fileBytes(downloadDir() / name) == seeded;
  }

 public:
  static std::int64_t totalDone(DownloadEngine& engine) {
    DownloadStatus status;
    engine.getStatus(status);
    return status.totalDone;
  }

 protected:
  std::filesystem::path root_;
};

// Held to 100 kB/s, a 3 MiB payload would take half a minute: about 400 kB arrive in the
// 4 s after the first bytes (with a second's burst and a piece in flight on top), and the
// job is not complete. Unlimited, it completes in a fraction of a second.
inline void expectHeldTo100kBps(DownloadEngine& engine, bool held) {
  using namespace std::chrono_literals;
  if (!held) {
    EXPECT_TRUE(waitUntil([&] { return engine.isComplete(); }, 15s));
    return;
  }
  ASSERT_TRUE(waitUntil([&] { return DownloadJobTest::totalDone(engine) > 0; }, 15s));
  const std::int64_t first = DownloadJobTest::totalDone(engine);
  std::this_thread::sleep_for(4s);
  EXPECT_LT(DownloadJobTest::totalDone(engine) - first, 1000000);
  EXPECT_FALSE(engine.isComplete());
}

}  // namespace kestrin
