// The download job and a web seed: how much it asks for in one request, and how the
// document's rate limits treat it. The web seed listens on an address of its own
// (127.0.0.2), the seeder on 127.0.0.1, as a publisher's web host and a peer are apart.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <libtorrent/address.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/peer_class.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>

#include "download_job_fixture.h"
#include "seeder.h"
#include "tracker.h"
#include "web_seed.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

constexpr const char* kWebHost = "127.0.0.2";

// libtorrent 2.0 asks a web seed that keeps the connection alive for at least 1 MiB in
// one range, or one piece where pieces are larger; the engine's urlseed_max_request_bytes
// of 16 KiB keeps it from asking for more (the library's default would be 16 MiB). A
// request is cut shorter where the blocks still missing run out, and on a busy machine
// also where fewer of them were queued when the request went out: with eight of these
// tests at once, a run now and then asked for 8 MiB in pieces of 256 KiB as ranges of
// 64, 64, 64, 48, 64, 64, 48, 48, 16, 16 and 16 blocks. Most of the bytes still go in
// ranges of the full length.
TEST_F(DownloadJobTest, WebSeedIsAskedForOneMiBOrOnePiecePerRequest) {
  constexpr std::uint64_t kSize = 8 << 20;
  struct Case {
    int pieceSize;
    std::int64_t request;
  };
  const Case cases[] = {{256 * 1024, 1 << 20}, {2 << 20, 2 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieceSize);
    const auto folder = downloadDir() / std::to_string(c.pieceSize);
    tools::WebSeed webSeed(seedDir(), kWebHost);
    const std::string torrent = makeInstallerTorrent(kSize, {}, {webSeed.urlFor("Setup.exe")}, c.pieceSize);
    auto engine = initEngine(torrent, {{"upRate", "0"}});
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->start(folder.string()), EngineResult::Ok);
    ASSERT_TRUE(waitUntil([&] { return engine->isComplete(); }, 60s));

    std::vector<std::int64_t> lengths = webSeed.requestLengths();
    ASSERT_FALSE(lengths.empty());
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths.back(), c.request) << "longest request";
    const auto full = std::count(lengths.begin(), lengths.end(), c.request);
    EXPECT_GE(full * c.request * 2, static_cast<std::int64_t>(kSize)) << "bytes in ranges of the full length";
    EXPECT_EQ(webSeed.bytesServed(), static_cast<std::int64_t>(kSize)) << "nothing asked for twice";
  }
}

// With the document's defaults (rate_limit_ip_overhead true) libtorrent charges its
// estimate of the TCP/IP overhead of everything a connection receives (about 3 %) to the
// upload limit of the connection's classes, and holds back whatever a connection has to
// send, requests too, until that debt is paid. A web seed's fast burst then stopped every
// request for seconds at a time. The web seed's address is kept out of the classes that
// carry the upload limit: its requests never wait for upload quota, while peers stay
// bound by the document's upRate.
TEST_F(DownloadJobTest, WebSeedRequestsDoNotWaitForTheUploadLimit) {
  constexpr std::uint64_t kSize = 16 << 20;
  // 2000 bytes/s pay the overhead of 16 MiB (about 460 kB) in about four minutes.
  constexpr int kUpRate = 2000;
  tools::WebSeed webSeed(seedDir(), kWebHost);
  const std::string torrent = makeInstallerTorrent(kSize, {}, {webSeed.urlFor("Setup.exe")}, 256 * 1024);
  auto engine = initEngine(torrent, {{"upRate", std::to_string(kUpRate)}}, {{"rate_limit_ip_overhead", "true"}});
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);

  int looks = 0;
  int waiting = 0;
  const bool complete = waitUntil(
      [&] {
        std::vector<lt::peer_info> peers;
        engine->handle().get_peer_info(peers);
        for (const lt::peer_info& p : peers) {
          if (p.connection_type != lt::peer_info::web_seed) continue;
          ++looks;
          if (p.write_state & lt::peer_info::bw_limit) ++waiting;
        }
        return engine->isComplete();
      },
      60s);
  EXPECT_GT(looks, 0) << "the web seed's connection was never seen";
  EXPECT_EQ(waiting, 0) << "times the web seed's connection waited for upload quota, of " << looks;
  ASSERT_TRUE(complete);
  EXPECT_TRUE(downloadMatchesPayload());

  // Peers stay bound: every address but the web seed's is in a class with the upload limit.
  lt::session& session = *engine->session();
  const lt::ip_filter classes = session.get_peer_class_filter();
  const auto uploadLimits = [&](const char* address) {
    std::vector<int> limits;
    const std::uint32_t bits = classes.access(lt::make_address(address));
    for (std::uint32_t id = 0; id < 32; ++id) {
      if (bits & (1u << id)) limits.push_back(session.get_peer_class(lt::peer_class_t{id}).upload_limit);
    }
    return limits;
  };
  for (const char* peer : {"127.0.0.1", "198.18.0.2", "::1"}) {
    const std::vector<int> limits = uploadLimits(peer);
    EXPECT_NE(std::find(limits.begin(), limits.end(), kUpRate), limits.end()) << peer;
  }
  const std::vector<int> web = uploadLimits(kWebHost);
  EXPECT_EQ(std::count(web.begin(), web.end(), 0), static_cast<long>(web.size())) << "an upload limit on the web seed";
}

// Out of the class that carries the upload limit, the web seed is still held to the
// document's downRate, and shares it with the peers: one limit for the whole download.
TEST_F(DownloadJobTest, DownRateStillBindsTheWebSeedAndItsPeersTogether) {
  constexpr std::uint64_t kSize = 3 << 20;
  tools::Tracker tracker;
  tools::WebSeed webSeed(seedDir(), kWebHost);
  struct Case {
    const char* name;
    bool peer;  // a seeder on 127.0.0.1 besides the web seed
    Settings policy;
    bool held;
  };
  const Case cases[] = {
      {"web seed", false, {{"downRate", "100000"}}, true},
      {"web seed and peer", true, {{"downRate", "100000"}}, true},
      {"web seed and peer, no downRate", true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> trackers;
    if (c.peer) trackers = {tracker.announceUrl()};
    const std::string torrent = makeInstallerTorrent(kSize, trackers, {webSeed.urlFor("Setup.exe")}, 256 * 1024);
    std::unique_ptr<tools::Seeder> seeder;
    if (c.peer) {
      seeder = std::make_unique<tools::Seeder>(torrent, seedDir(), tools::SeederOptions{.utp = false});
      ASSERT_TRUE(seeder->start());
      ASSERT_TRUE(tracker.waitForPeer(seeder->port(), 10s));
    }
    auto engine = initEngine(torrent, c.policy);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->start((downloadDir() / c.name).string()), EngineResult::Ok);
    expectHeldTo100kBps(*engine, c.held);
  }
}

}  // namespace
}  // namespace kestrin
