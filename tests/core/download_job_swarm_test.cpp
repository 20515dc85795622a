// The download job against real peers on loopback: a seeder found through the tracker,
// a web seed, a peer that speaks plain BitTorrent, and the rate limits.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>

#include "download_job_fixture.h"
#include "private_hosts.h"
#include "seeder.h"
#include "tracker.h"
#include "web_seed.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using sp = lt::settings_pack;

constexpr std::uint64_t kPayloadSize = 3 * 1024 * 1024;

TEST_F(DownloadJobTest, DownloadsFromASeederFoundThroughTheTrackerOverRc4) {
  tools::Tracker tracker;
  const std::string torrent = makeInstallerTorrent(kPayloadSize, {tracker.announceUrl()});
  tools::Seeder seeder(torrent, seedDir());
  ASSERT_TRUE(seeder.start());
  ASSERT_TRUE(tracker.waitForPeer(seeder.port(), 10s));

  auto engine = initEngine(torrent, {}, {{"num_want", "37"}, {"user_agent", "arvik-test/2.1"}});
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);
  EXPECT_TRUE(engine->isStarted());

  std::set<std::int32_t> states;
  bool complete = false;
  waitUntil(
      [&] {
        DownloadStatus status;
        engine->getStatus(status);
        states.insert(status.state);
        EXPECT_GE(status.doneRatio, 0.0f);
        EXPECT_LE(status.doneRatio, 1.0f);
        complete = engine->isComplete();
        return complete;
      },
      30s);
  ASSERT_TRUE(complete);
  EXPECT_TRUE(downloadMatchesPayload());
  EXPECT_TRUE(states.count(Downloading) == 1 || states.count(CheckingFiles) == 1) << "never downloading";
  EXPECT_EQ(states.count(Allocating), 0u);
  DownloadStatus done;
  engine->getStatus(done);
  EXPECT_EQ(done.state, Seeding);
  EXPECT_EQ(done.totalDone, static_cast<std::int64_t>(kPayloadSize));
  EXPECT_FLOAT_EQ(done.doneRatio, 1.0f);
  EXPECT_GT(seeder.uploadedBytes(), 0);

  // The engine announced itself as the document says.
  bool sawEngine = false;
  for (const auto& a : tracker.announces()) {
    if (a.peerId.rfind("-LT0F00-", 0) != 0) continue;
    if (a.port < 10010 || a.port > 10100) continue;
    sawEngine = true;
    EXPECT_EQ(a.userAgent, "arvik-test/2.1");
    EXPECT_EQ(a.numwant, "37");
  }
  EXPECT_TRUE(sawEngine);
}

// The progress monitor rests in waitForCompletion between two polls: a job that is not
// complete keeps it there for the whole rest (else the monitor would spin), and the last
// piece ends the rest at once (else the hand-off would wait for the next poll). The
// session ticks quickly until the download is under way, and no longer.
TEST_F(DownloadJobTest, DownloadsFromAWebSeedAloneAndWakesTheMonitorWhenComplete) {
  tools::WebSeed webSeed(seedDir());
  const std::string torrent = makeInstallerTorrent(kPayloadSize, {}, {webSeed.urlFor("Setup.exe")});
  auto engine = initEngine(torrent);
  ASSERT_NE(engine, nullptr);
  auto rested = [&](std::chrono::milliseconds longest) {
    const auto before = std::chrono::steady_clock::now();
    engine->waitForCompletion(longest);
    return std::chrono::steady_clock::now() - before;
  };
  auto tick = [&] { return engine->session()->get_settings().get_int(lt::settings_pack::tick_interval); };
  EXPECT_GE(rested(300ms), 300ms);  // not started yet
  EXPECT_EQ(tick(), 100);
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);
  EXPECT_LT(rested(60s), 30s);
  ASSERT_TRUE(engine->isComplete());
  // The session's quick ticks, which dialled the web seed at once, are over.
  EXPECT_TRUE(waitUntil([&] { return tick() == 500; }, 5s));
  EXPECT_TRUE(downloadMatchesPayload());
  ASSERT_FALSE(webSeed.userAgents().empty());
  EXPECT_EQ(webSeed.userAgents().front(), "kestrin_downloader1.0.0");
}

// Resident kilobytes of every map of file in this process (0 when it is not mapped).
std::int64_t residentKiBMapping(const std::string& file) {
  std::istringstream maps(fileBytes("/proc/self/smaps"));
  std::int64_t total = 0;
  bool inFile = false;
  for (std::string line; std::getline(maps, line);) {
    if (line.find('-') < line.find(' ') && line.find(':') != std::string::npos &&
        line.rfind("Rss:", 0) != 0 && std::isxdigit(static_cast<unsigned char>(line[0]))) {
      inFile = line.size() >= file.size() && line.compare(line.size() - file.size(), file.size(), file) == 0;
    } else if (inFile && line.rfind("Rss:", 0) == 0) {
      total += std::stoll(line.substr(4));
    }
  }
  return total;
}

// The library writes through memory maps, and every page written counts as the
// program's memory until the file is closed: the status queries close it after every
// few MiB, so that a large installer does not show up as that much resident memory.
TEST_F(DownloadJobTest, WrittenPagesDoNotPileUpInMemory) {
  constexpr std::uint64_t kLarge = 64 << 20;
  tools::Tracker tracker;
  const std::string torrent = makeInstallerTorrent(kLarge, {tracker.announceUrl()}, {}, 256 * 1024);
  // About two seconds in all, so that the queries below see the job under way.
  tools::Seeder seeder(torrent, seedDir(), {.uploadRateLimit = 32 << 20, .utp = false});
  ASSERT_TRUE(seeder.start());
  ASSERT_TRUE(tracker.waitForPeer(seeder.port(), 10s));
  auto engine = initEngine(torrent);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);

  const std::string installer = (downloadDir() / "Setup.exe").string();
  std::int64_t peakKiB = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        DownloadStatus status;
        engine->getStatus(status);
        peakKiB = std::max(peakKiB, residentKiBMapping(installer));
        return engine->isComplete();
      },
      60s));
  EXPECT_TRUE(downloadMatchesPayload());
  // Kept: what is written between two releases; without them, the whole installer.
  EXPECT_GT(peakKiB, 0) << "the installer was never seen mapped";
  EXPECT_LT(peakKiB, static_cast<std::int64_t>(kLarge / 1024 / 2));
}

// A "VmRSS:"/"VmHWM:" line of /proc/self/status, in KiB.
std::int64_t statusKiB(const std::string& key) {
  std::istringstream status(fileBytes("/proc/self/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
  }
  return -1;
}

// A check reads the files through the same maps, and what it reads stays resident as
// what is written does. A folder holding another installer of the same size (an earlier
// release, say) is read whole and verifies nothing: the maps are released as the check
// goes, not only as verified bytes grow.
// Released maps live for moments, too short to be caught by looking at them from here
// on a busy machine; the kernel keeps the process's peak resident size (taken again at
// every unmap), so the test resets that peak and reads it after the check. Nothing else
// in the process maps files meanwhile: there is no seeder.
TEST_F(DownloadJobTest, CheckedPagesDoNotPileUpInMemory) {
  constexpr std::uint64_t kLarge = 64 << 20;
  const std::string torrent = makeInstallerTorrent(kLarge, {}, {}, 256 * 1024);
  ASSERT_TRUE(tools::writePayload(downloadDir() / "Setup.exe", kLarge, 2));  // other bytes
  auto engine = initEngine(torrent);
  ASSERT_NE(engine, nullptr);
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // the peak resident size starts again from the present one
  }
  // Had the reset no effect, the peak read below would be the larger: never a false pass.
  const std::int64_t before = statusKiB("VmRSS:");
  ASSERT_GT(before, 0);
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);
  bool checked = false;
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::int32_t state = engine->poll().status.state;
        if (state == CheckingFiles) checked = true;
        return checked && state == Downloading;  // checked, nothing verified, no source
      },
      60s, [] { std::this_thread::sleep_for(1ms); }));
  // Without the releases the whole installer would be resident at the end of the check.
  EXPECT_LT(statusKiB("VmHWM:") - before, static_cast<std::int64_t>(kLarge / 1024 / 2));
}

// Sends a plain BitTorrent handshake and reads what comes back; an encrypted-only peer
// closes the connection without answering it.
TEST_F(DownloadJobTest, PlainHandshakeIsDisconnected) {
  const std::string torrent = makeInstallerTorrent(64 * 1024);
  auto engine = initEngine(torrent);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);
  const std::uint16_t port = engine->session()->listen_port();
  ASSERT_GE(port, 10010);

  lt::torrent_info info(torrent, lt::from_span);
  std::string handshake("\x13" "BitTorrent protocol", 20);
  handshake += std::string(8, '\0');
  handshake += info.info_hashes().v1.to_string();
  handshake += "-XX0001-abcdefghijkl";

  namespace ip = boost::asio::ip;
  boost::asio::io_context io;
  ip::tcp::socket socket(io);
  socket.connect(ip::tcp::endpoint(ip::make_address("127.0.0.1"), port));
  boost::asio::write(socket, boost::asio::buffer(handshake));
  // A peer that answered would send its own 68-byte handshake; this one closes.
  std::string reply(68, '\0');
  boost::system::error_code error;
  std::atomic<bool> finished{false};
  std::thread guard([&] {  // never wait for ever: close the socket after 10 s
    waitUntil([&] { return finished.load(); }, 10s);
    if (!finished.load()) ::shutdown(socket.native_handle(), SHUT_RDWR);
  });
  const std::size_t got = boost::asio::read(socket, boost::asio::buffer(reply), error);
  finished = true;
  guard.join();
  EXPECT_TRUE(error == boost::asio::error::eof || error == boost::asio::error::connection_reset)
      << error.message();
  EXPECT_LT(got, 68u);
}

TEST_F(DownloadJobTest, SeederWithoutEncryptionDeliversNothing) {
  tools::Tracker tracker;
  const std::string torrent = makeInstallerTorrent(kPayloadSize, {tracker.announceUrl()});
  tools::Seeder seeder(torrent, seedDir(), {.encrypted = false});
  ASSERT_TRUE(seeder.start());
  ASSERT_TRUE(tracker.waitForPeer(seeder.port(), 10s));
  auto engine = initEngine(torrent);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);
  // The engine found the seeder and tried it.
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& a : tracker.announces())
          if (a.peerId.rfind("-LT0F00-", 0) == 0) return true;
        return false;
      },
      10s));
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(totalDone(*engine), 0);
  EXPECT_EQ(seeder.uploadedBytes(), 0);
  EXPECT_FALSE(engine->isComplete());
}

TEST_F(DownloadJobTest, RateLimitsAreAppliedToTheSession) {
  tools::Tracker tracker;
  const std::string torrent = makeInstallerTorrent(kPayloadSize, {tracker.announceUrl()});
  struct Case {
    const char* upRate;
    const char* downRate;
    int expectedUp;
    int expectedDown;
  };
  const Case cases[] = {{"20000", "300000", 20000, 300000}, {"0", "-5", 0, 0}, {"-1", "0", 0, 0}};
  for (const auto& c : cases) {
    auto engine = initEngine(torrent, {{"upRate", c.upRate}, {"downRate", c.downRate}});
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->start((downloadDir() / c.upRate).string()), EngineResult::Ok);
    const sp settings = engine->session()->get_settings();
    EXPECT_EQ(settings.get_int(sp::upload_rate_limit), c.expectedUp) << c.upRate;
    EXPECT_EQ(settings.get_int(sp::download_rate_limit), c.expectedDown) << c.downRate;
  }
}

// The document's limits bind every peer, those on loopback and private networks too,
// unless it sets ignore_limits_on_local_network: players behind one router, in an
// internet café or on a campus are held to them as well.
TEST_F(DownloadJobTest, RateLimitsBindLocalPeersUnlessTheDocumentExemptsThem) {
  tools::Tracker tracker;
  const std::string torrent = makeInstallerTorrent(kPayloadSize, {tracker.announceUrl()});
  tools::Seeder seeder(torrent, seedDir());
  ASSERT_TRUE(seeder.start());
  ASSERT_TRUE(tracker.waitForPeer(seeder.port(), 10s));
  struct Case {
    const char* name;
    Settings settings;
    bool limited;
  };
  const Case cases[] = {{"key absent", {}, true},
                        {"false", {{"ignore_limits_on_local_network", "false"}}, true},
                        {"true", {{"ignore_limits_on_local_network", "true"}}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = initEngine(torrent, {{"downRate", "100000"}}, c.settings);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->start((downloadDir() / c.name).string()), EngineResult::Ok);
    expectHeldTo100kBps(*engine, c.limited);
  }
}

// A publisher who pays for its web seed by the byte can bound what each player takes
// from it with webSeedRate; a document without the key leaves the web seed unbounded. A
// publisher names the web seed by its host name, which the engine resolves to find the
// seed's connections.
TEST_F(DownloadJobTest, WebSeedRateBoundsWhatThePlayerTakesFromTheWebSeed) {
  constexpr const char* kWebHost = "downloads.drovana.test";
  ASSERT_TRUE(usePrivateHosts(std::string("127.0.0.1 localhost\n127.0.0.1 ") + kWebHost + "\n",
                              root_ / "hosts"));
  tools::WebSeed webSeed(seedDir());
  std::string byName = webSeed.urlFor("Setup.exe");
  byName.replace(byName.find("127.0.0.1"), 9, kWebHost);
  struct Case {
    const char* name;
    Settings policy;
    bool byName;
    bool bounded;
  };
  const Case cases[] = {{"key absent", {{"upRate", "0"}}, false, false},
                        {"0", {{"upRate", "0"}, {"webSeedRate", "0"}}, false, false},
                        {"100000", {{"upRate", "0"}, {"webSeedRate", "100000"}}, false, true},
                        {"100000, seed named by host", {{"upRate", "0"}, {"webSeedRate", "100000"}}, true, true}};
  const std::string byAddressTorrent = makeInstallerTorrent(kPayloadSize, {}, {webSeed.urlFor("Setup.exe")});
  const std::string byNameTorrent = makeInstallerTorrent(kPayloadSize, {}, {byName});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = initEngine(c.byName ? byNameTorrent : byAddressTorrent, c.policy);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->start((downloadDir() / c.name).string()), EngineResult::Ok);
    // The web seed is the only source: bytes arrive only once its name resolves.
    expectHeldTo100kBps(*engine, c.bounded);
  }
}

}  // namespace
}  // namespace kestrin
