// A peer that asks for blocks while the engine's session has it choked, as a peer does
// before the choke has reached it: the session rejects the requests and keeps the
// connection for the grace, where libtorrent alone closed it at once (2 s after a choke
// it sent). A peer still asking after the grace is closed. Creates libtorrent sessions, in a network
// namespace of its own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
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
// request for the first block every second (libtorrent's tick), whatever its choke.
class AskAnyway final : public lt::peer_plugin {
 public:
  explicit AskAnyway(lt::peer_connection_handle connection) : connection_(std::move(connection)) {}
  bool on_have_all() override {
    ready_ = true;
    return false;
  }
  bool on_bitfield(const lt::bitfield&) override {
    ready_ = true;
    return false;
  }
  void tick() override {
    if (!ready_) return;
    // length 13, request (6), piece 0, offset 0, 16 KiB
    const char request[] = {0, 0, 0, 13, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0};
    connection_.send_buffer(request, sizeof request);
  }

 private:
  lt::peer_connection_handle connection_;
  bool ready_ = false;
};

class AskingTorrent final : public lt::torrent_plugin {
 public:
  std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle& connection) override {
    return std::make_shared<AskAnyway>(connection);
  }
};

class AskingPeer final : public lt::plugin {
 public:
  std::shared_ptr<lt::torrent_plugin> new_torrent(const lt::torrent_handle&, lt::client_data_t) override {
    return std::make_shared<AskingTorrent>();
  }
};

// A seeding side that never unchokes anyone, listening on loopback.
void neverUnchoke(lt::session& session) {
  // libtorrent unchokes peers on loopback beyond the slots unless they are in the global
  // class alone.
  applyLimitsToLocalPeers(session);
  sp pack;
  pack.set_str(sp::listen_interfaces, "127.0.0.1:0");
  pack.set_int(sp::unchoke_slots_limit, 0);
  pack.set_int(sp::optimistic_unchoke_interval, 3600);
  pack.set_int(sp::allowed_fast_set_size, 0);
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

// Seconds from each seeding side's connection to the asking peer until it closed that
// connection as too many requests while choked; absent while it did not.
std::map<const lt::session*, double> watch(const std::vector<lt::session*>& seeds, Clock::duration for_) {
  std::map<const lt::session*, Clock::time_point> connected;
  std::map<const lt::session*, double> closed;
  const Clock::time_point until = Clock::now() + for_;
  std::vector<lt::alert*> alerts;
  while (Clock::now() < until) {
    for (lt::session* seed : seeds) {
      seed->wait_for_alert(20ms);
      seed->pop_alerts(&alerts);
      for (const lt::alert* a : alerts) {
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
  return closed;
}

TEST(ChokeGrace, RequestsWhileChokedAreRejectedForTheGraceThenThePeerIsClosed) {
  ASSERT_TRUE(enterPrivateNetwork()) << "session tests run inside a private network namespace";
  ASSERT_FALSE(smallTorrent().empty());
  const TempFolder seeded, asked;
  ASSERT_FALSE(seeded.path().empty());
  ASSERT_FALSE(asked.path().empty());
  // The payload small_torrent.h made the torrent of (the same bytes for the same seed).
  ASSERT_TRUE(tools::writePayload(std::filesystem::path(seeded.path()) / "Setup.exe", 40 * 1024));

  // The engine's own session (its grace, kChokeGrace), and its settings with a short grace.
  ConfigDocument document;
  ASSERT_TRUE(document.parse(tools::configurationDocument(smallTorrent(), {}, {})));
  const std::shared_ptr<lt::session> engine = createSession(document);
  lt::session shortGrace(lt::session_params(sessionSettings(document), {}));
  shortGrace.add_extension(makeChokeGrace(5s));
  for (lt::session* seed : {engine.get(), &shortGrace}) {
    neverUnchoke(*seed);
    ASSERT_TRUE(addTorrent(*seed, seeded.path()).is_valid());
  }

  // The asking peer: forced encryption, as the engine's sessions take nothing else.
  sp pack;
  pack.set_str(sp::listen_interfaces, "127.0.0.1:0");
  pack.set_int(sp::out_enc_policy, sp::pe_forced);
  pack.set_int(sp::in_enc_policy, sp::pe_forced);
  pack.set_int(sp::allowed_enc_level, sp::pe_rc4);
  // Both seeding sides are on 127.0.0.1.
  pack.set_bool(sp::allow_multiple_connections_per_ip, true);
  for (const auto feature :
       {sp::enable_dht, sp::enable_lsd, sp::enable_upnp, sp::enable_natpmp, sp::enable_outgoing_utp})
    pack.set_bool(feature, false);
  lt::session peer(lt::session_params(std::move(pack), {}));
  peer.add_extension(std::make_shared<AskingPeer>());
  const lt::torrent_handle download = addTorrent(peer, asked.path());
  ASSERT_TRUE(download.is_valid());
  // Every side has checked its files before they meet: a torrent still checking says it
  // only uploads, and a seed closes such a connection.
  for (int i = 0; i < 200 && download.status().state != lt::torrent_status::downloading; ++i)
    std::this_thread::sleep_for(20ms);
  for (lt::session* seed : {engine.get(), &shortGrace}) {
    for (int i = 0; i < 200 && !seed->get_torrents().front().status().is_seeding; ++i)
      std::this_thread::sleep_for(20ms);
    download.connect_peer({lt::make_address("127.0.0.1"), seed->listen_port()});
  }

  // Without the grace both sessions closed the peer at its first request (libtorrent
  // allows a connection it has never unchoked none), within half a second.
  const auto closed = watch({engine.get(), &shortGrace}, 9s);
  EXPECT_FALSE(closed.count(engine.get())) << "closed after " << closed.at(engine.get()) << " s";
  ASSERT_TRUE(closed.count(&shortGrace)) << "the peer asked past the grace and was kept";
  EXPECT_GE(closed.at(&shortGrace), 4.5);
}

}  // namespace
}  // namespace kestrin
