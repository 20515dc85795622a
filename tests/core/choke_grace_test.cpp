// A peer that asks for blocks while the engine's session has it choked, as a peer does
// before the choke has reached it: the session rejects the requests and keeps the
// connection for the grace, where libtorrent alone closed it at once (2 s after a choke
// it sent). A peer still asking after the grace is closed, and so is one that asks for a
// piece of its allowed-fast set over and over, at once. Creates libtorrent sessions, in
// a network namespace of its own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include "configuration_document.h"
#include "engine/choke_grace.h"
#include "engine/config_document.h"
#include "engine/load_torrent.h"
#include "engine/session_settings.h"
#include "env_test_support.h"
#include "private_network.h"
#include "small_torrent.h"
#include "torrent_maker.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using sp = lt::settings_pack;
using Clock = std::chrono::steady_clock;

// The asking peer's extension: once the other end has said what it has, it sends a
// request for the first 8 KiB of a piece every second (libtorrent's tick), whatever its
// choke: of piece 0, or, when it asks for an allowed-fast piece, of the first piece the
// other end allowed it (8 KiB fits every piece of the small torrent, the last one too).
class AskAnyway final : public lt::peer_plugin {
 public:
  AskAnyway(lt::peer_connection_handle connection, bool askFast)
      : connection_(std::move(connection)), askFast_(askFast) {}
  bool on_have_all() override {
    ready_ = true;
    return false;
  }
  bool on_bitfield(const lt::bitfield&) override {
    ready_ = true;
    return false;
  }
  bool on_allowed_fast(lt::piece_index_t piece) override {
    if (askFast_ && piece_ < 0) piece_ = static_cast<int>(piece);
    return false;
  }
  void tick() override {
    if (!ready_ || (askFast_ && piece_ < 0)) return;
    const int piece = askFast_ ? piece_ : 0;
    // length 13, request (6), piece, offset 0, 8 KiB
    const char request[] = {0, 0, 0, 13, 6, 0, 0, 0, static_cast<char>(piece), 0, 0, 0, 0, 0, 0, 0x20, 0};
    connection_.send_buffer(request, sizeof request);
  }

 private:
  lt::peer_connection_handle connection_;
  const bool askFast_;
  bool ready_ = false;
  int piece_ = -1;
};

class AskingTorrent final : public lt::torrent_plugin {
 public:
  explicit AskingTorrent(bool askFast) : askFast_(askFast) {}
  std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle& connection) override {
    return std::make_shared<AskAnyway>(connection, askFast_);
  }

 private:
  const bool askFast_;
};

class AskingPeer final : public lt::plugin {
 public:
  explicit AskingPeer(bool askFast) : askFast_(askFast) {}
  std::shared_ptr<lt::torrent_plugin> new_torrent(const lt::torrent_handle&, lt::client_data_t) override {
    return std::make_shared<AskingTorrent>(askFast_);
  }

 private:
  const bool askFast_;
};

// A seeding side that never unchokes anyone, listening on loopback; it tells a peer it
// may ask for so many pieces while choked (libtorrent's allowed-fast set).
void neverUnchoke(lt::session& session, int allowedFast) {
  // libtorrent unchokes peers on loopback beyond the slots unless they are in the global
  // class alone.
  applyLimitsToLocalPeers(session);
  sp pack;
  pack.set_str(sp::listen_interfaces, "127.0.0.1:0");
  // The rate-based choker, the engine's, opens slots beyond the limit.
  pack.set_int(sp::choking_algorithm, sp::fixed_slots_choker);
  pack.set_int(sp::unchoke_slots_limit, 0);
  pack.set_int(sp::optimistic_unchoke_interval, 3600);
  pack.set_int(sp::allowed_fast_set_size, allowedFast);
  // The two seeding sides would find each other, and only the asking peer is wanted.
  pack.set_bool(sp::enable_lsd, false);
  pack.set_bool(sp::enable_dht, false);
  pack.set_int(sp::alert_mask, lt::alert_category::error | lt::alert_category::connect | lt::alert_category::peer);
  session.apply_settings(std::move(pack));
}

lt::torrent_handle addTorrent(lt::session& session, const std::string& folder) {
  lt::add_torrent_params params;
  if (loadTorrent(smallTorrent(), params.ti) != EngineResult::Ok) return {};
  params.save_path = folder;
  return session.add_torrent(std::move(params));
}

// What the seeding sides told while watched: closed holds the seconds from each side's
// connection to the asking peer until it closed that connection as too many requests
// while choked (absent while it did not); seen, each side's connections and closes with
// their times and reasons, for a failure's message.
struct Watched {
  std::map<const lt::session*, double> closed;
  std::string seen;
};

// Watches until the first side closes the peer, or for as long as given: what the tests
// ask is which side closes first and when, and a slow run (the sanitizers') only takes
// longer.
Watched watch(const std::vector<lt::session*>& seeds, Clock::duration for_) {
  std::map<const lt::session*, Clock::time_point> connected;
  Watched watched;
  std::map<const lt::session*, double>& closed = watched.closed;
  const Clock::time_point start = Clock::now();
  const Clock::time_point until = start + for_;
  std::vector<lt::alert*> alerts;
  while (Clock::now() < until && closed.empty()) {
    for (lt::session* seed : seeds) {
      seed->wait_for_alert(20ms);
      seed->pop_alerts(&alerts);
      for (const lt::alert* a : alerts) {
        if (lt::alert_cast<lt::peer_connect_alert>(a) != nullptr || lt::alert_cast<lt::peer_error_alert>(a) != nullptr ||
            lt::alert_cast<lt::peer_disconnected_alert>(a) != nullptr) {
          watched.seen += "\n  side " + std::to_string(seed == seeds.front() ? 1 : 2) + " at " +
                          std::to_string(std::chrono::duration<double>(Clock::now() - start).count()) + " s: " +
                          a->message();
        }
        if (lt::alert_cast<lt::peer_connect_alert>(a) != nullptr && !connected.count(seed))
          connected[seed] = Clock::now();
        // libtorrent tells of a peer closed for a protocol error with this alert alone.
        const auto* gone = lt::alert_cast<lt::peer_error_alert>(a);
        if (gone != nullptr && gone->error == lt::errors::too_many_requests_when_choked && connected.count(seed) &&
            !closed.count(seed))
          closed[seed] = std::chrono::duration<double>(Clock::now() - connected[seed]).count();
      }
    }
  }
  if (watched.seen.empty()) watched.seen = "\n  no connection or close seen";
  return watched;
}

// Whether `done` comes true within 30 s, looking every 20 ms.
template <typename Done>
bool within30s(Done done) {
  for (int i = 0; i < 1500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// The asking peer's session: forced encryption, as the engine's sessions take nothing else.
std::unique_ptr<lt::session> askingPeer(bool askFast) {
  sp pack;
  pack.set_str(sp::listen_interfaces, "127.0.0.1:0");
  pack.set_int(sp::out_enc_policy, sp::pe_forced);
  pack.set_int(sp::in_enc_policy, sp::pe_forced);
  pack.set_int(sp::allowed_enc_level, sp::pe_rc4);
  // The seeding sides are all on 127.0.0.1.
  pack.set_bool(sp::allow_multiple_connections_per_ip, true);
  for (const auto feature :
       {sp::enable_dht, sp::enable_lsd, sp::enable_upnp, sp::enable_natpmp, sp::enable_outgoing_utp})
    pack.set_bool(feature, false);
  auto peer = std::make_unique<lt::session>(lt::session_params(std::move(pack), {}));
  peer->add_extension(std::make_shared<AskingPeer>(askFast));
  return peer;
}

// The seeding sides seed the small torrent and never unchoke; the asking peer dials each
// of them once every side has checked its files (a torrent still checking says it only
// uploads, and a seed closes such a connection).
::testing::AssertionResult meet(const std::vector<lt::session*>& seeds, int allowedFast, lt::session& peer,
                                const TempFolder& seeded, const TempFolder& asked) {
  // The payload small_torrent.h made the torrent of (the same bytes for the same seed).
  if (!tools::writePayload(std::filesystem::path(seeded.path()) / "Setup.exe", 40 * 1024))
    return ::testing::AssertionFailure() << "no payload";
  for (lt::session* seed : seeds) {
    neverUnchoke(*seed, allowedFast);
    if (!addTorrent(*seed, seeded.path()).is_valid()) return ::testing::AssertionFailure() << "no seeding torrent";
  }
  const lt::torrent_handle download = addTorrent(peer, asked.path());
  if (!download.is_valid()) return ::testing::AssertionFailure() << "no asking torrent";
  if (!within30s([&] { return download.status().state == lt::torrent_status::downloading; }))
    return ::testing::AssertionFailure() << "the asking torrent never checked its files";
  for (lt::session* seed : seeds) {
    if (!within30s([&] { return seed->get_torrents().front().status().is_seeding; }))
      return ::testing::AssertionFailure() << "a seeding side never checked its files";
    download.connect_peer({lt::make_address("127.0.0.1"), seed->listen_port()});
  }
  return ::testing::AssertionSuccess();
}

class ChokeGrace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(enterPrivateNetwork()) << "session tests run inside a private network namespace";
    ASSERT_FALSE(smallTorrent().empty());
    ASSERT_FALSE(seeded_.path().empty());
    ASSERT_FALSE(asked_.path().empty());
    ASSERT_TRUE(document_.parse(tools::configurationDocument(smallTorrent(), {}, {})));
  }

  const TempFolder seeded_, asked_;
  ConfigDocument document_;
};

TEST_F(ChokeGrace, RequestsWhileChokedAreRejectedForTheGraceThenThePeerIsClosed) {
  // The engine's own session (its grace, kChokeGrace), and its settings with a short grace.
  const std::shared_ptr<lt::session> engine = createSession(document_);
  lt::session shortGrace(lt::session_params(sessionSettings(document_), {}));
  shortGrace.add_extension(makeChokeGrace(5s));
  const auto peer = askingPeer(false);
  ASSERT_TRUE(meet({engine.get(), &shortGrace}, 0, *peer, seeded_, asked_));

  // Without the grace both sessions closed the peer at its first request (libtorrent
  // allows a connection it has never unchoked none), about a second in. With it, the
  // session with the short grace closes it first, about 6 s in, while the engine's keeps
  // it (its grace is 30 s).
  const Watched watched = watch({engine.get(), &shortGrace}, 25s);
  const auto& closed = watched.closed;
  EXPECT_FALSE(closed.count(engine.get())) << "closed after " << closed.at(engine.get()) << " s" << watched.seen;
  ASSERT_TRUE(closed.count(&shortGrace)) << "the peer asked past the grace and was kept" << watched.seen;
  EXPECT_GE(closed.at(&shortGrace), 4.5);
}

TEST_F(ChokeGrace, APeerAskingForAnAllowedFastPieceOverAndOverIsClosedAtOnce) {
  // libtorrent serves a piece of the allowed-fast set to a choked peer three times over
  // (three times its blocks) and closes the peer at the next request for it; no choke on
  // its way explains those requests, and the grace does not hold them.
  const std::shared_ptr<lt::session> engine = createSession(document_);
  const auto peer = askingPeer(true);
  ASSERT_TRUE(meet({engine.get()}, 1, *peer, seeded_, asked_));

  // One request of the peer's own download and one a second after it: the fourth comes
  // about 3 s after the allowed set. Kept for the grace, it would stay 30 s.
  const Watched watched = watch({engine.get()}, 25s);
  const auto& closed = watched.closed;
  ASSERT_TRUE(closed.count(engine.get())) << "the peer asked for its allowed-fast piece over and over and was kept"
                                          << watched.seen;
  EXPECT_LT(closed.at(engine.get()), 20.0);
}

}  // namespace
}  // namespace kestrin
