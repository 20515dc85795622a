// What the job counts and leaves in the destination: a torrent's padding left out of the
// progress, a longer file already in the folder cut to the torrent's size, and the
// installer the job verified, recorded for the hand-off.
#include <filesystem>
#include <string>
#include <vector>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/torrent_info.hpp>

#include "download_job_fixture.h"
#include "engine/file_identity.h"
#include "seeder.h"
#include "tracker.h"
#include "web_seed.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

// A hybrid (v1 and v2) torrent aligns every file to a piece with a padding file: a 1 KB
// readme before the installer is followed by almost a whole 1 MiB piece of padding, which
// libtorrent's total_done never counts. Counted in the total, it held the progress at
// about 76 % at the end, with time still left.
TEST_F(DownloadJobTest, HybridTorrentWithPaddingEndsAtExactlyTheWholeSize) {
  constexpr std::int64_t kReadme = 1000;
  constexpr std::int64_t kInstaller = 3 * 1024 * 1024 + 12345;
  tools::Tracker tracker;
  // "Readme.txt" sorts before "Setup.exe", as a v2 torrent orders its files.
  const std::vector<std::pair<std::string, std::int64_t>> files = {{"Game/Readme.txt", kReadme},
                                                                   {"Game/Setup.exe", kInstaller}};
  lt::file_storage storage;
  for (const auto& [path, size] : files) {
    ASSERT_TRUE(tools::writePayload(seedDir() / path, static_cast<std::uint64_t>(size)));
    storage.add_file(path, size);
  }
  lt::create_torrent maker(storage, 1024 * 1024);  // hybrid: libtorrent's default
  maker.add_tracker(tracker.announceUrl());
  lt::set_piece_hashes(maker, seedDir().string());
  std::string torrent;
  lt::bencode(std::back_inserter(torrent), maker.generate());
  const lt::torrent_info info(torrent, lt::from_span);
  ASSERT_TRUE(info.info_hashes().has_v1() && info.info_hashes().has_v2());
  ASSERT_GT(info.total_size(), kReadme + kInstaller) << "no padding in the torrent";

  tools::Seeder seeder(torrent, seedDir(), {.utp = false});
  ASSERT_TRUE(seeder.start());
  ASSERT_TRUE(tracker.waitForPeer(seeder.port(), 10s));
  auto engine = initEngine(torrent);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);
  ASSERT_TRUE(waitUntil([&] { return engine->isComplete(); }, 30s));
  for (const auto& [path, size] : files) EXPECT_TRUE(downloadMatchesPayload(path)) << path;

  const JobSnapshot job = engine->poll();
  EXPECT_EQ(job.totalSize, kReadme + kInstaller);
  EXPECT_EQ(engine->getTotalSize(), kReadme + kInstaller);
  EXPECT_EQ(job.status.totalDone, job.totalSize);  // no time left
  EXPECT_EQ(job.status.doneRatio, 1.0f);
  EXPECT_EQ(static_cast<double>(job.status.totalDone) * 100.0 / static_cast<double>(job.totalSize), 100.0);
}

// libtorrent leaves a file that is longer than the torrent's as it is, and its pieces
// all verify: an earlier installer with more bytes after the new one's end would be
// started with its tail. The job cuts it before it adds the torrent, and records the
// installer it found complete; a file put in its place later is not that one. A link in
// the folder that points out of it is neither followed to cut what it points to nor
// taken for the installer.
TEST_F(DownloadJobTest, LongerFileInTheDestinationIsCutAndTheVerifiedInstallerRecorded) {
  constexpr std::uint64_t kSize = 2 * 1024 * 1024;
  tools::WebSeed webSeed(seedDir());
  const std::string torrent = makeInstallerTorrent(kSize, {}, {webSeed.urlFor("Setup.exe")}, 64 * 1024);
  const std::string payload = fileBytes(seedDir() / "Setup.exe");
  const std::string longer = payload + std::string(1024 * 1024, 'x');
  struct Case {
    const char* name;
    bool linkOut;
  };
  for (const Case& c : {Case{"longer file", false}, Case{"link out of the folder", true}}) {
    SCOPED_TRACE(c.name);
    const auto folder = downloadDir() / c.name;
    const auto outside = root_ / (std::string(c.name) + " outside");
    std::filesystem::create_directories(folder);
    if (c.linkOut) {
      std::ofstream(outside, std::ios::binary) << longer;
      std::filesystem::create_symlink(outside, folder / "Setup.exe");
    } else {
      std::ofstream(folder / "Setup.exe", std::ios::binary) << longer;
    }
    auto engine = initEngine(torrent);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->start(folder.string()), EngineResult::Ok);
    ASSERT_TRUE(waitUntil([&] { return engine->isComplete(); }, 30s));
    const FileIdentity verified = engine->poll().installer;
    if (c.linkOut) {
      EXPECT_EQ(fileBytes(outside), longer) << "a file outside the folder was changed";
      EXPECT_FALSE(verified.known());
      continue;
    }
    EXPECT_EQ(fileBytes(folder / "Setup.exe"), payload);
    ASSERT_TRUE(verified.known());
    EXPECT_EQ(verified.size, static_cast<std::int64_t>(kSize));
    EXPECT_EQ(identityAt((folder / "Setup.exe").string()), verified);

    // The same bytes under the same name, another file: not the one verified, before
    // finish and after it.
    std::ofstream(folder / "Setup.exe.new", std::ios::binary) << payload;
    std::filesystem::rename(folder / "Setup.exe.new", folder / "Setup.exe");
    EXPECT_NE(identityAt((folder / "Setup.exe").string()), verified);
    EXPECT_EQ(engine->poll().installer, verified);
    EXPECT_EQ(engine->finish(), EngineResult::Ok);
    EXPECT_EQ(engine->poll().installer, verified);
  }
}

}  // namespace
}  // namespace kestrin
