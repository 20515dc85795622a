// The download job through faults of its sources: a web seed that fails for a while and
// then recovers, the only seeder gone mid-download and back again, a hostile peer beside
// a good one, the downloaded file removed. In each case the job completes, byte-exact.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "download_job_fixture.h"
#include "seeder.h"
#include "tracker.h"
#include "web_seed.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kPayloadSize = 2 * 1024 * 1024;

// The web seed fails for 6 s from the first request on (a player's server has a bad
// minute; a few seconds keep the suite fast), with no peer to fall back on. The library
// drops a web seed after such errors and never adds it again; the engine brings it back
// while the window polls the status.
TEST_F(DownloadJobTest, WebSeedThatFailsForAWhileThenRecoversCompletesTheDownload) {
  struct Case {
    const char* name;
    tools::WebSeedFault fault;
  };
  const Case cases[] = {{"503", tools::WebSeedFault::Unavailable},
                        {"reset", tools::WebSeedFault::Reset}};
  tools::WebSeed webSeed(seedDir());
  const std::string torrent = makeInstallerTorrent(kPayloadSize, {}, {webSeed.urlFor("Setup.exe")});
  for (const Case& c : cases) {
    const std::filesystem::path folder = downloadDir() / c.name;
    webSeed.failFor(6s, c.fault);
    const int failedBefore = webSeed.failedRequests();
    // The library's own wait before it asks a failed web seed again, kept short.
    auto engine = initEngine(torrent, {}, {{"urlseed_wait_retry", "1"}});
    ASSERT_NE(engine, nullptr) << c.name;
    ASSERT_EQ(engine->start(folder.string()), EngineResult::Ok) << c.name;
    ASSERT_TRUE(waitUntil([&] { return engine->isComplete(); }, 40s)) << c.name;
    EXPECT_GT(webSeed.failedRequests(), failedBefore) << c.name << ": the fault was never met";
    EXPECT_EQ(fileBytes(folder / "Setup.exe"), fileBytes(seedDir() / "Setup.exe")) << c.name;
  }
}

// A web seed that keeps failing is asked again after the document's urlseed_wait_retry,
// then each time twice as long after the last try, not every few seconds: thousands of
// players would otherwise hammer a publisher's server that is already in trouble. Once it
// serves again, the job uses it and completes.
TEST_F(DownloadJobTest, FailingWebSeedIsAskedAtGrowingIntervalsAndUsedOnceItRecovers) {
  tools::WebSeed webSeed(seedDir());
  const std::string torrent = makeInstallerTorrent(kPayloadSize, {}, {webSeed.urlFor("Setup.exe")});
  webSeed.failFor(13s, tools::WebSeedFault::Unavailable);
  const auto began = std::chrono::steady_clock::now();
  auto engine = initEngine(torrent, {}, {{"urlseed_wait_retry", "2"}});
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);
  ASSERT_TRUE(waitUntil([&] { return engine->isComplete(); }, 40s));
  EXPECT_TRUE(downloadMatchesPayload());

  // One try may bring several requests within a moment; tries are further apart.
  std::vector<double> tries;  // seconds after the start
  std::chrono::steady_clock::time_point last{};
  for (const auto at : webSeed.failedRequestTimes()) {
    if (tries.empty() || at - last > 500ms)
      tries.push_back(std::chrono::duration<double>(at - began).count());
    last = at;
  }
  std::string seen;
  for (const double t : tries) seen += std::to_string(t) + " s; ";
  // The library's own request, then 2 s later, then 4 s after that (the next, 8 s later,
  // finds the seed back). Every 2 s would have made 7 tries in the 13 s, every 6 s three
  // tries 6 s apart: the gaps must start at urlseed_wait_retry and grow. A try's request
  // leaves within the upkeep's next look, a second at most, and the library dials a web
  // seed on its once-a-second torrent tick, whose phase the first tick after the start
  // sets: each gap is its nominal length or a second more (2 or 3 s, then 4 or 5 s).
  ASSERT_EQ(tries.size(), 3u) << seen;
  const double first = tries[1] - tries[0];
  const double second = tries[2] - tries[1];
  EXPECT_GE(first, 1.0) << seen;
  EXPECT_LE(first, 3.5) << seen;
  EXPECT_GT(second, first + 0.5) << seen;
}

// A job under way from its only seeder, held to 250 kB/s so that "mid-download" is
// certain; the library's wait before it connects to a peer again is kept short.
class SlowSeederJobTest : public DownloadJobTest {
 protected:
  void TearDown() override {
    engine_.reset();
    seeder_.reset();
    tracker_.reset();
    DownloadJobTest::TearDown();
  }

  void startUnderWay() {
    // Made here, not with the fixture: SetUp has moved the test into its own network.
    tracker_ = std::make_unique<tools::Tracker>();
    torrent_ = makeInstallerTorrent(kPayloadSize, {tracker_->announceUrl()});
    seeder_ = std::make_unique<tools::Seeder>(torrent_, seedDir(),
                                              tools::SeederOptions{.uploadRateLimit = 250000});
    ASSERT_TRUE(seeder_->start());
    ASSERT_TRUE(tracker_->waitForPeer(seeder_->port(), 10s));
    engine_ = initEngine(torrent_, {}, {{"min_reconnect_time", "1"}});
    ASSERT_NE(engine_, nullptr);
    ASSERT_EQ(engine_->start(downloadDir().string()), EngineResult::Ok);
    ASSERT_TRUE(waitUntil([&] { return totalDone(*engine_) >= 256 * 1024; }, 20s));
  }

  std::unique_ptr<tools::Tracker> tracker_;
  std::string torrent_;
  std::unique_ptr<tools::Seeder> seeder_;
  std::unique_ptr<DownloadEngine> engine_;
};

// The only seeder goes away mid-download (its session closed, every connection cut) and
// comes back on the same port; the job reconnects and completes.
TEST_F(SlowSeederJobTest, OnlySeederGoneMidDownloadAndBackCompletesTheDownload) {
  ASSERT_NO_FATAL_FAILURE(startUnderWay());
  tools::Seeder& seeder = *seeder_;
  DownloadEngine* engine = engine_.get();

  seeder.stop();
  const std::int64_t had = totalDone(*engine);
  ASSERT_LT(had, static_cast<std::int64_t>(kPayloadSize));
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(engine->isComplete());
  EXPECT_GE(totalDone(*engine), had) << "verified data was lost";

  seeder.setUploadRateLimit(0);
  ASSERT_TRUE(seeder.start());
  ASSERT_TRUE(waitUntil([&] { return engine->isComplete(); }, 40s));
  EXPECT_TRUE(downloadMatchesPayload());
}

// The file being downloaded is lost mid-download: removed, or removed with a new empty
// file put in its place, as the library itself does when it opens the file again after
// closing it (every few MiB). The library keeps writing to the open, unlinked file, then
// to the new one, and would call the job complete with the data missing; the engine
// reports a file error instead, and Resume after a pause checks the files again and
// downloads it all once more.
enum class FileLoss { Removed, Replaced };

class FileLostJobTest : public SlowSeederJobTest, public ::testing::WithParamInterface<FileLoss> {};

TEST_P(FileLostJobTest, IsAFileErrorAndResumeDownloadsItAgain) {
  ASSERT_NO_FATAL_FAILURE(startUnderWay());
  tools::Seeder& seeder = *seeder_;
  DownloadEngine* engine = engine_.get();
  EXPECT_FALSE(engine->hasFileError());
  // Two more readings of the job, so that its files have been looked at with verified
  // pieces in them (every second reading looks).
  for (int reading = 0; reading < 2; ++reading) {
    const std::int64_t had = totalDone(*engine);
    ASSERT_TRUE(waitUntil([&] { return totalDone(*engine) > had; }, 10s));
  }

  const std::filesystem::path file = downloadDir() / "Setup.exe";
  std::filesystem::remove(file);
  if (GetParam() == FileLoss::Replaced) {
    std::ofstream{file};
    std::filesystem::resize_file(file, kPayloadSize);
  }
  ASSERT_TRUE(waitUntil([&] { return engine->hasFileError(); }, 10s));
  EXPECT_FALSE(engine->isComplete());

  // What the window does: pause at once, resume when the player says so.
  ASSERT_EQ(engine->pause(), EngineResult::Ok);
  seeder.setUploadRateLimit(0);
  ASSERT_EQ(engine->resume(), EngineResult::Ok);
  ASSERT_TRUE(waitUntil([&] { return engine->isComplete(); }, 40s));
  EXPECT_FALSE(engine->hasFileError());
  EXPECT_TRUE(downloadMatchesPayload());
}

INSTANTIATE_TEST_SUITE_P(Losses, FileLostJobTest, ::testing::Values(FileLoss::Removed, FileLoss::Replaced),
                         [](const ::testing::TestParamInfo<FileLoss>& info) {
                           return info.param == FileLoss::Removed ? "Removed" : "ReplacedByAnEmptyFile";
                         });

// Two seeders: a good one held to 500 kB/s, so the download lasts a few seconds, and a
// hostile one that answers the engine's interest, after the encrypted handshake, with
// random bytes through the RC4 stream. The engine drops the hostile connection and the
// download goes on from the good seeder.
//
// The library's wait before it connects to a peer again is kept short, as in the tests
// above. libtorrent 2.0.8 refuses about one encrypted handshake in 256 between two of its
// own sessions: when the shared secret begins with a zero byte, the two ends derive
// different info-hash masks and the answering seeder closes the connection (2 of
// 117 handshakes logged, both such secrets; 3 failed runs in about 160). With the
// document's 60 s the engine would not ask that seeder again within the wait below.
TEST_F(DownloadJobTest, PeerSendingGarbageAfterTheEncryptedHandshakeIsDroppedAndTheDownloadGoesOn) {
  tools::Tracker tracker;
  const std::string torrent = makeInstallerTorrent(kPayloadSize, {tracker.announceUrl()});
  auto garbage = std::make_shared<tools::GarbageCounts>();
  tools::Seeder hostile(torrent, seedDir(), {.garbageAfterHandshake = garbage});
  tools::Seeder good(torrent, seedDir(), {.uploadRateLimit = 500000});
  ASSERT_TRUE(hostile.start());
  ASSERT_TRUE(good.start());
  ASSERT_TRUE(tracker.waitForPeer(hostile.port(), 10s));
  ASSERT_TRUE(tracker.waitForPeer(good.port(), 10s));

  auto engine = initEngine(torrent, {}, {{"min_reconnect_time", "1"}});
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);
  ASSERT_TRUE(waitUntil([&] { return garbage->sent.load() > 0; }, 20s))
      << "the engine never got as far as the hostile seeder's burst";
  EXPECT_TRUE(waitUntil([&] { return garbage->disconnected.load() >= garbage->sent.load(); }, 10s))
      << "a connection that sent garbage stays open";
  ASSERT_TRUE(waitUntil([&] { return engine->isComplete(); }, 40s));
  EXPECT_TRUE(downloadMatchesPayload());
  EXPECT_GT(good.uploadedBytes(), 0);
}

}  // namespace
}  // namespace kestrin
