// The engine's initialisation end to end, against the loopback content server.
// Creates libtorrent sessions: run inside a private network namespace.
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include "content_server.h"
#include "engine/config_fetch.h"
#include "engine/download_engine.h"
#include "small_torrent.h"

namespace kestrin {
namespace {
using sp = lt::settings_pack;
using tools::ContentServer;

const std::string kPath = "/games/arvik/seed/arvik.php?x=4711";

TEST(DownloadEngineInit, ValidDocumentCreatesTheSession) {
  // An empty torrent would make init fail for a reason that has nothing to do with what is tested
  // here.
  ASSERT_FALSE(smallTorrent().empty());
  ContentServer server(smallTorrent());
  // Settings and policy go in before init, which asks the server for the document just once.
  server.setSetting("num_want", "50");
  // The document gives a fraction and the session setting takes a percentage: 0.9 has to arrive as
  // 90.
  server.setSetting("peer_turnover_cutoff", "0.9");
  server.setPolicy("upRate", "2048");
  server.setPolicy("reportPort", "8080");

  DownloadEngine engine;
  ASSERT_EQ(engine.init(server.baseUrl(), kPath), EngineResult::Ok);
  EXPECT_FALSE(httpLibraryInitialised());  // released after a good fetch

  const auto session = engine.session();
  // Fatal on null, because the session is dereferenced on the next line.
  ASSERT_NE(session, nullptr);
  const sp settings = session->get_settings();
  EXPECT_EQ(settings.get_str(sp::user_agent), "kestrin_downloader1.0.0");
  EXPECT_EQ(settings.get_int(sp::num_want), 50);
  EXPECT_EQ(settings.get_int(sp::peer_turnover), 1);
  EXPECT_EQ(settings.get_int(sp::peer_turnover_cutoff), 90);
  EXPECT_EQ(settings.get_int(sp::choking_algorithm), sp::rate_based_choker);
  EXPECT_TRUE(settings.get_bool(sp::allow_multiple_connections_per_ip));
  EXPECT_EQ(settings.get_int(sp::seeding_piece_quota), 3);

  EXPECT_EQ(settings.get_str(sp::peer_fingerprint), "-LT0F00-");
  // Forced both ways with RC4 as the one allowed level: a peer that offers only a plaintext
  // connection is turned away, whichever side dials.
  EXPECT_EQ(settings.get_int(sp::out_enc_policy), sp::pe_forced);
  EXPECT_EQ(settings.get_int(sp::in_enc_policy), sp::pe_forced);
  EXPECT_EQ(settings.get_int(sp::allowed_enc_level), sp::pe_rc4);
  EXPECT_TRUE(settings.get_bool(sp::prefer_rc4));

  // Peers connect over TCP only, in both directions.
  EXPECT_FALSE(settings.get_bool(sp::enable_outgoing_utp));
  EXPECT_FALSE(settings.get_bool(sp::enable_incoming_utp));
  // A web seed is asked for the library's least: 1 MiB or one piece per request.
  EXPECT_EQ(settings.get_int(sp::urlseed_max_request_bytes), 16 * 1024);

  EXPECT_TRUE(settings.get_bool(sp::enable_upnp));
  EXPECT_TRUE(settings.get_bool(sp::enable_natpmp));
  EXPECT_TRUE(settings.get_bool(sp::enable_dht));
  EXPECT_TRUE(settings.get_bool(sp::enable_lsd));
  EXPECT_EQ(settings.get_str(sp::dht_bootstrap_nodes), "");
  EXPECT_EQ(settings.get_int(sp::max_pex_peers), 10);  // each connection's peer exchange
  EXPECT_EQ(settings.get_str(sp::listen_interfaces), "");
  // init opens no port. Listening waits for start, which looks for a free port itself.
  EXPECT_FALSE(session->is_listening());
  EXPECT_EQ(session->listen_port(), 0);

  // Policy values are read back from the engine, not from the session's settings.
  EXPECT_EQ(engine.policy().upRate, 2048);
  EXPECT_EQ(engine.policy().reportPort, 8080);
  // The torrent joins the session only at start, so the handle is still invalid after a good init.
  EXPECT_FALSE(engine.handle().is_valid());
  EXPECT_FALSE(engine.isStarted());

  // A second init does nothing and asks the server nothing.
  EXPECT_EQ(server.requestCount(), 1);
  EXPECT_EQ(engine.init(server.baseUrl(), kPath), EngineResult::Ok);
  EXPECT_EQ(server.requestCount(), 1);
  // The same pointer: the second call kept the session and did not build another in its place.
  EXPECT_EQ(engine.session(), session);
}

// Each failure has to leave the engine as it was before init, so that a later init on the same
// object can succeed.
TEST(DownloadEngineInit, FailuresLeaveNoSessionAndCanBeRepeated) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing and touch only the server
    // passed to them.
    void (*arrange)(ContentServer&);
    EngineResult expected;
  };
  // BadDocument stands for a reply that came whole but can't be used, ServerFailed for an error
  // status or a connection cut in the middle of the reply.
  const Case cases[] = {
      {"not JSON", [](ContentServer& s) { s.setBody("<html>maintenance</html>"); }, EngineResult::BadDocument},
      {"empty body", [](ContentServer& s) { s.setBody(""); }, EngineResult::BadDocument},
      {"no torrent", [](ContentServer& s) { s.setTorrent(""); }, EngineResult::BadDocument},
      {"invalid torrent", [](ContentServer& s) { s.setTorrent("d4:spam4:eggse"); }, EngineResult::BadDocument},
      {"404", [](ContentServer& s) { s.setStatus(404); }, EngineResult::ServerFailed},
      {"reset", [](ContentServer& s) { s.setFault(tools::HttpFault::ResetMidReply); }, EngineResult::ServerFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentServer server(smallTorrent());
    c.arrange(server);
    DownloadEngine engine;
    EXPECT_EQ(engine.init(server.baseUrl(), kPath), c.expected);
    EXPECT_EQ(engine.session(), nullptr);
    // Equal to a default policy: nothing of a refused document is kept.
    EXPECT_EQ(engine.policy(), DownloadPolicy{});

    // Once the server answers properly, the same engine initialises.
    ContentServer good(smallTorrent());
    // The second server has a base URL of its own, so this also shows that init uses the URL of
    // this call and not that of the failed one.
    EXPECT_EQ(engine.init(good.baseUrl(), kPath), EngineResult::Ok);
    EXPECT_NE(engine.session(), nullptr);
  }
}

// The counterpart of the release after a good fetch: after a failure the HTTP library stays
// initialised, ready for another try.
TEST(DownloadEngineInit, FailedFetchKeepsTheHttpLibraryReady) {
  ContentServer server(smallTorrent());
  server.setStatus(500);
  DownloadEngine engine;
  EXPECT_EQ(engine.init(server.baseUrl(), kPath), EngineResult::ServerFailed);
  EXPECT_TRUE(httpLibraryInitialised());
  // The .invalid top-level domain is reserved and never resolves, so the fetch fails before any
  // server is reached: NetworkFailed, not ServerFailed.
  EXPECT_EQ(engine.init("http://content.kestrin-test.invalid", kPath), EngineResult::NetworkFailed);
  EXPECT_TRUE(httpLibraryInitialised());
  EXPECT_EQ(engine.session(), nullptr);
  // The failed fetches left the library initialised, and that state belongs to the process, not to
  // the engine, so the test releases it itself.
  httpLibraryRelease();
}

TEST(DownloadEngineInit, StalledServerEndsAsServerFailure) {
  ContentServer server(smallTorrent());
  server.setFault(tools::HttpFault::Stall);
  FetchLimits limits;
  // Shortened so that the test ends soon. The limits are given to the constructor, before any
  // fetch.
  limits.stallTime = std::chrono::seconds(2);
  DownloadEngine engine(limits);
  EXPECT_EQ(engine.init(server.baseUrl(), kPath), EngineResult::ServerFailed);
  EXPECT_EQ(engine.session(), nullptr);
  httpLibraryRelease();
}

TEST(DownloadEngineInstance, IsOneObjectUnderConcurrentFirstCalls) {
  std::vector<DownloadEngine*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the vector never grows meanwhile, so no lock is
  // needed. The index is captured by value because the loop goes on changing it.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &DownloadEngine::instance(); });
  }
  for (auto& t : threads) t.join();
  // A set drops equal pointers: eight calls that got one object leave a size of 1, and a second
  // object would make it 2.
  EXPECT_EQ(std::set<DownloadEngine*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(seen[0], &DownloadEngine::instance());
  // Holds only while nothing else in this process has called init on the shared instance.
  EXPECT_EQ(seen[0]->session(), nullptr);  // nothing before init
}

}  // namespace
}  // namespace kestrin
