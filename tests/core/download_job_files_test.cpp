// The file queries on the loaded torrent: installer path, file list, file size.
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>

#include "download_job_fixture.h"

namespace kestrin {
namespace {

// A torrent of the given files (relative path, size), in this order.
std::string torrentOf(const std::filesystem::path& folder,
                      const std::vector<std::pair<std::string, std::int64_t>>& files) {
  lt::file_storage storage;
  for (const auto& [path, size] : files) {
    // The files must really exist on disk because set_piece_hashes reads them below. If one cannot
    // be written, the caller gets an empty string instead of a torrent.
    if (!tools::writePayload(folder / path, static_cast<std::uint64_t>(size))) return {};
    storage.add_file(path, size);
  }
  // v1_only keeps the files exactly as added. A hybrid torrent would sort them and insert pad
  // files, and getFileList() would no longer match the case's list.
  lt::create_torrent torrent(storage, 16 * 1024, lt::create_torrent::v1_only);
  lt::set_piece_hashes(torrent, folder.string());
  std::string bytes;
  lt::bencode(std::back_inserter(bytes), torrent.generate());
  return bytes;
}

TEST_F(DownloadJobTest, FileQueriesFollowTheTorrentsFileList) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::int64_t>> files;
    std::string installer;
    std::string lookup;
    std::int64_t lookupSize;
  };
  // Size lookups ignore case, but the installer search does not: setup.EXE is found by
  // getFileSize() and still gives no installer path. The last case shows that names must match to
  // the end: data.exe.bak is no installer, and looking up DATA.EXE gives 0, not 20.
  const Case cases[] = {
      {"readme then installer", {{"Game/readme.txt", 1000}, {"Game/Setup.exe", 70000}},
       "Game/Setup.exe", "GAME/SETUP.EXE", 70000},
      {"upper-case extension", {{"setup.EXE", 5000}}, "", "SETUP.EXE", 5000},
      {"lower-case file, upper-case lookup", {{"setup.exe", 6000}}, "setup.exe", "SETUP.EXE", 6000},
      {"no installer", {{"Game/readme.txt", 10}, {"Game/data.exe.bak", 20}}, "", "game/DATA.EXE", 0},
  };
  for (const auto& c : cases) {
    const auto folder = seedDir() / c.name;
    auto engine = initEngine(torrentOf(folder, c.files));
    ASSERT_NE(engine, nullptr) << c.name;
    std::vector<std::string> names;
    std::int64_t total = 0;
    for (const auto& [path, size] : c.files) {
      names.push_back(path);
      total += size;
    }
    // Order counts here too, since the vectors are compared element by element in the order the
    // files were added.
    EXPECT_EQ(engine->getFileList(), names) << c.name;
    EXPECT_EQ(engine->installerPath(), c.installer) << c.name;
    EXPECT_EQ(engine->getFileSize(c.lookup), c.lookupSize) << c.name;
    EXPECT_EQ(engine->getFileSize(c.files.front().first), c.files.front().second) << c.name;
    // The total is the sum of the file sizes, not rounded up to whole pieces: the first case gives
    // 1000 + 70000 = 71000.
    EXPECT_EQ(engine->getTotalSize(), total) << c.name;
  }
}

TEST_F(DownloadJobTest, QueriesBeforeInitAnswerEmpty) {
  DownloadEngine engine;
  EXPECT_EQ(engine.installerPath(), "");
  EXPECT_TRUE(engine.getFileList().empty());
  EXPECT_EQ(engine.getFileSize("Setup.exe"), 0);
  EXPECT_EQ(engine.getTotalSize(), 0);
  EXPECT_FALSE(engine.isComplete());
  EXPECT_FALSE(engine.isPaused());
  DownloadStatus status;
  // Having no session is not an error for getStatus(): it returns Ok and reports the state as
  // Other.
  EXPECT_EQ(engine.getStatus(status), EngineResult::Ok);
  EXPECT_EQ(status.state, Other);
  EXPECT_EQ(engine.pause(), EngineResult::Ok);
  EXPECT_EQ(engine.finish(), EngineResult::Ok);
  // start() is the exception among these calls: without a session it cannot listen, so it returns
  // ListenFailed rather than Ok.
  EXPECT_EQ(engine.start(downloadDir().string()), EngineResult::ListenFailed);
}

}  // namespace
}  // namespace kestrin
