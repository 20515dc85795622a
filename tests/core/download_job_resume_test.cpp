// A ".fastresume" file left in the destination by somebody else: whatever it says, the
// job downloads the installer from the torrent's own sources and completes.
#include <sys/stat.h>

#include <libtorrent/write_resume_data.hpp>

#include "download_job_fixture.h"
#include "web_seed.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

// Each case plants its own forged file before a fresh engine starts, then checks the job's sources
// right after the start and its bytes at the end.
TEST_F(DownloadJobTest, ForgedResumeFileCannotKeepTheJobFromCompleting) {
  tools::WebSeed webSeed(seedDir());
  const std::string webSeedUrl = webSeed.urlFor("Setup.exe");
  const std::string torrent = makeInstallerTorrent(1024 * 1024, {}, {webSeedUrl});
  // The forged data carries the real torrent's hashes, so it can't be passed over merely for
  // belonging to another torrent.
  const lt::info_hash_t infoHashes = lt::torrent_info(torrent, lt::from_span).info_hashes();
  struct Case {
    const char* name;
    void (*forge)(lt::add_torrent_params&);
  };
  const Case cases[] = {
      {"nothing wanted, stop when ready",
       [](lt::add_torrent_params& p) {
         // One entry covers the whole torrent, whose only file is Setup.exe; if honoured, nothing
         // would be requested.
         p.file_priorities.assign(1, lt::dont_download);
         p.flags |= lt::torrent_flags::stop_when_ready;
       }},
      {"upload and share mode, one byte a second",
       [](lt::add_torrent_params& p) {
         p.flags |= lt::torrent_flags::upload_mode | lt::torrent_flags::share_mode;
         // At this rate the 1 MiB payload would need 1,048,576 s, about twelve days, against the
         // 30 s wait below.
         p.download_limit = 1;
       }},
      {"another web seed and tracker",
       [](lt::add_torrent_params& p) {
         p.url_seeds = {"http://198.51.100.7/Setup.exe"};
         p.trackers = {"http://198.51.100.7/announce"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case keeps the installer completed by one case from being found by the
    // next.
    const std::filesystem::path folder = downloadDir() / c.name;
    std::filesystem::create_directories(folder);
    lt::add_torrent_params forged;
    forged.info_hashes = infoHashes;
    c.forge(forged);
    const std::vector<char> bytes = lt::write_resume_data_buf(forged);
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the engine starts.
    std::ofstream(folder / "Setup.exe.fastresume", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    auto engine = initEngine(torrent);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->start(folder.string()), EngineResult::Ok);
    // Comparing the whole set catches a forged seed added beside the real one as well as one
    // replacing it.
    EXPECT_EQ(engine->handle().url_seeds(), std::set<std::string>{webSeedUrl});
    EXPECT_TRUE(engine->handle().trackers().empty());
    ASSERT_TRUE(waitUntil([&] { return engine->isComplete(); }, 30s));
    EXPECT_EQ(fileBytes(folder / "Setup.exe"), fileBytes(seedDir() / "Setup.exe"));
  }
}

// A FIFO under the resume file's name would hold the start until somebody writes to it.
TEST_F(DownloadJobTest, FifoInPlaceOfTheResumeFileDoesNotHoldTheStart) {
  tools::WebSeed webSeed(seedDir());
  const std::string torrent = makeInstallerTorrent(256 * 1024, {}, {webSeed.urlFor("Setup.exe")});
  ASSERT_EQ(::mkfifo((downloadDir() / "Setup.exe.fastresume").c_str(), 0644), 0);
  auto engine = initEngine(torrent);
  ASSERT_NE(engine, nullptr);
  // This call runs on the test's own thread: blocked on the FIFO, it would hang here, before the
  // 30 s limit below could apply.
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);
  ASSERT_TRUE(waitUntil([&] { return engine->isComplete(); }, 30s));
  EXPECT_TRUE(downloadMatchesPayload());
}

}  // namespace
}  // namespace kestrin
