// Starting, pausing and resuming the job, and the ports it listens on.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <optional>
#include <thread>

#include "download_job_fixture.h"
#include "seeder.h"
#include "tracker.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

constexpr std::uint64_t kPayloadSize = 3 * 1024 * 1024;

// Holds listening TCP sockets on the given ports, IPv4 and IPv6, like another program.
class PortBlocker {
 public:
  PortBlocker(std::uint16_t first, std::uint16_t last) {
    for (int port = first; port <= last; ++port) {
      block(ip::tcp::endpoint(ip::address_v4::any(), static_cast<std::uint16_t>(port)));
      block(ip::tcp::endpoint(ip::address_v6::any(), static_cast<std::uint16_t>(port)));
    }
  }

 private:
  void block(const ip::tcp::endpoint& at) {
    auto& acceptor = acceptors_.emplace_back(io_);
    acceptor.open(at.protocol());
    if (at.address().is_v6()) acceptor.set_option(ip::v6_only(true));
    acceptor.bind(at);
    acceptor.listen();
  }
  boost::asio::io_context io_;
  std::vector<ip::tcp::acceptor> acceptors_;
};

class DownloadJobControlTest : public DownloadJobTest {
 protected:
  // A job that downloads slowly (200 kB/s) from a seeder, so that pausing has something
  // to stop.
  std::unique_ptr<DownloadEngine> slowJob() {
    tracker_ = std::make_unique<tools::Tracker>();  // after SetUp: in the test's namespace
    const std::string torrent = makeInstallerTorrent(kPayloadSize, {tracker_->announceUrl()});
    seeder_ = std::make_unique<tools::Seeder>(torrent, seedDir(),
                                              tools::SeederOptions{.uploadRateLimit = 200000});
    if (!seeder_->start() || !tracker_->waitForPeer(seeder_->port(), 10s)) return nullptr;
    // After a pause the engine reconnects to the seeder no sooner than this.
    auto engine = initEngine(torrent, {}, {{"min_reconnect_time", "1"}});
    if (!engine || engine->start(downloadDir().string()) != EngineResult::Ok) return nullptr;
    return engine;
  }
  std::unique_ptr<tools::Tracker> tracker_;
  std::unique_ptr<tools::Seeder> seeder_;
};

TEST_F(DownloadJobControlTest, PauseStopsTheDownloadAndResumeCompletesIt) {
  auto engine = slowJob();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(waitUntil([&] { return totalDone(*engine) > 0; }, 10s));
  EXPECT_FALSE(engine->isPaused());

  // resume on a running job changes nothing.
  EXPECT_EQ(engine->resume(), EngineResult::Ok);
  EXPECT_FALSE(engine->isPaused());

  EXPECT_EQ(engine->pause(), EngineResult::Ok);
  EXPECT_TRUE(engine->isPaused());
  EXPECT_EQ(engine->poll().state, JobState::Running);
  EXPECT_EQ(engine->pause(), EngineResult::Ok);  // a second pause changes nothing
  EXPECT_TRUE(engine->isPaused());
  std::this_thread::sleep_for(500ms);  // blocks already on the wire land
  const std::int64_t pausedAt = totalDone(*engine);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(totalDone(*engine), pausedAt);
  EXPECT_TRUE(engine->isPaused());
  EXPECT_FALSE(engine->isComplete());

  EXPECT_EQ(engine->resume(), EngineResult::Ok);
  EXPECT_FALSE(engine->isPaused());  // at once, before the session restarts the job
  seeder_->setUploadRateLimit(0);  // the rest comes quickly
  ASSERT_TRUE(waitUntil([&] { return engine->isComplete(); }, 30s));
  EXPECT_TRUE(downloadMatchesPayload());
}

TEST_F(DownloadJobControlTest, SecondStartReturnsAtOnceAndAddsNothing) {
  const std::string torrent = makeInstallerTorrent(64 * 1024);
  auto engine = initEngine(torrent);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);
  const auto handle = engine->handle();
  EXPECT_EQ(engine->start((root_ / "elsewhere").string()), EngineResult::Ok);
  EXPECT_EQ(engine->session()->get_torrents().size(), 1u);
  EXPECT_EQ(engine->handle(), handle);
  EXPECT_EQ(handle.status(lt::torrent_handle::query_save_path).save_path, downloadDir().string());
}

// The session ticks quickly while the job knows nobody to download from, and goes back
// to libtorrent's 500 ms as soon as a peer is known, even one that never answers: in a
// crowd the quick ticks would cost every player CPU for nothing.
TEST_F(DownloadJobControlTest, QuickTicksLastUntilAPeerIsKnown) {
  const std::string torrent = makeInstallerTorrent(64 * 1024);
  auto engine = initEngine(torrent);
  ASSERT_NE(engine, nullptr);
  auto tick = [&] { return engine->session()->get_settings().get_int(lt::settings_pack::tick_interval); };
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);
  std::this_thread::sleep_for(500ms);  // a few of the upkeep's looks
  EXPECT_EQ(tick(), 100);
  // A port that nothing listens on: the peer is known, never connected.
  const std::uint16_t closed = [] {
    boost::asio::io_context io;
    ip::tcp::acceptor acceptor(io, ip::tcp::endpoint(ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
  }();
  engine->handle().connect_peer(ip::tcp::endpoint(ip::address_v4::loopback(), closed));
  EXPECT_TRUE(waitUntil([&] { return tick() == 500; }, 5s));
  EXPECT_EQ(engine->poll().status.peers, 0);
}

// At a line's pace (here 200 kB/s from the seeder) the session has no disk thread: the
// library's network thread writes and hashes the blocks itself, and the download
// completes so.
TEST_F(DownloadJobControlTest, NoDiskThreadCarriesASlowDownload) {
  auto engine = slowJob();
  ASSERT_NE(engine, nullptr);
  auto threads = [&] {
    const lt::settings_pack settings = engine->session()->get_settings();
    return std::pair(settings.get_int(lt::settings_pack::aio_threads),
                     settings.get_int(lt::settings_pack::hashing_threads));
  };
  ASSERT_TRUE(waitUntil([&] { return totalDone(*engine) > 0; }, 10s));
  // A few of the upkeep's looks, longer than the rest that would take a thread away.
  for (int look = 0; look < 8; ++look) {
    EXPECT_EQ(threads(), std::pair(0, 0));
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_FALSE(engine->isComplete());
  seeder_->setUploadRateLimit(0);  // the rest comes quickly
  ASSERT_TRUE(waitUntil([&] { return engine->isComplete(); }, 30s));
  EXPECT_TRUE(downloadMatchesPayload());
}

// Two starts at once (a second press while the first start still runs): the second
// waits and answers as the first did; it never reports a start that did not happen.
TEST_F(DownloadJobControlTest, ConcurrentStartsGiveTheOutcomeOfTheOneThatRan) {
  const std::string torrent = makeInstallerTorrent(64 * 1024);
  struct Case {
    const char* name;
    bool portsTaken;
    EngineResult expected;
  };
  for (const Case& c : {Case{"ports free", false, EngineResult::Ok}, Case{"every port taken", true, EngineResult::ListenFailed}}) {
    SCOPED_TRACE(c.name);
    std::optional<PortBlocker> taken;
    if (c.portsTaken) taken.emplace(10010, 10100);
    // A few rounds, so that the two calls overlap in some of them at least.
    for (int round = 0; round < 3; ++round) {
      auto engine = initEngine(torrent);
      ASSERT_NE(engine, nullptr);
      std::atomic<bool> go{false};
      EngineResult results[2] = {static_cast<EngineResult>(-1), static_cast<EngineResult>(-1)};
      std::thread threads[2];
      for (int i = 0; i < 2; ++i) {
        threads[i] = std::thread([&, i] {
          while (!go.load()) std::this_thread::yield();
          results[i] = engine->start(downloadDir().string());
        });
      }
      go = true;
      for (auto& t : threads) t.join();
      EXPECT_EQ(results[0], c.expected);
      EXPECT_EQ(results[1], c.expected);
      EXPECT_EQ(engine->isStarted(), c.expected == EngineResult::Ok);
      if (c.expected == EngineResult::Ok) {
        EXPECT_EQ(engine->session()->get_torrents().size(), 1u);
      }
    }
  }
}

TEST_F(DownloadJobControlTest, ListensOnTheNextPortWhen10010IsTaken) {
  const std::string torrent = makeInstallerTorrent(64 * 1024);
  PortBlocker taken(10010, 10010);
  auto engine = initEngine(torrent);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);
  EXPECT_EQ(engine->session()->listen_port(), 10011);
  boost::asio::io_context io;
  ip::tcp::socket peer(io);
  boost::system::error_code error;
  peer.connect(ip::tcp::endpoint(ip::make_address("127.0.0.1"), 10011), error);
  EXPECT_FALSE(error) << error.message();
}

TEST_F(DownloadJobControlTest, NoFreePortFailsStartAndLeavesEveryQuerySafe) {
  const std::string torrent = makeInstallerTorrent(64 * 1024);
  PortBlocker taken(10010, 10100);
  auto engine = initEngine(torrent);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->start(downloadDir().string()), EngineResult::ListenFailed);
  EXPECT_EQ(engine->session(), nullptr);  // destroyed
  EXPECT_FALSE(engine->isStarted());
  EXPECT_EQ(engine->poll().state, JobState::Failed);

  // Every later call answers without a session.
  EXPECT_EQ(engine->start(downloadDir().string()), EngineResult::ListenFailed);
  EXPECT_EQ(engine->pause(), EngineResult::Ok);
  EXPECT_EQ(engine->resume(), EngineResult::Ok);
  EXPECT_FALSE(engine->isPaused());
  EXPECT_FALSE(engine->isComplete());
  DownloadStatus status;
  status.totalDone = 99;
  EXPECT_EQ(engine->getStatus(status), EngineResult::Ok);
  EXPECT_EQ(status.state, Other);
  EXPECT_EQ(status.totalDone, 0);
  EXPECT_EQ(engine->getTotalSize(), 64 * 1024);
  EXPECT_EQ(engine->installerPath(), "Setup.exe");
  EXPECT_EQ(engine->getFileList(), std::vector<std::string>{"Setup.exe"});
  EXPECT_EQ(engine->finish(), EngineResult::Ok);
  EXPECT_FALSE(std::filesystem::exists(downloadDir() / "Setup.exe.fastresume"));
}

}  // namespace
}  // namespace kestrin
