#include "engine/session_settings.h"

#include <libtorrent/alert.hpp>
#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/address.hpp>
#include <libtorrent/fingerprint.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session_params.hpp>

#include <variant>

#include "engine/choke_grace.h"
#include "engine/config_document.h"
#include "engine/disk_thread_pace.h"
#include "engine/self_dial_guard.h"

namespace kestrin {
namespace {

constexpr int kStartTickMs = 100;
constexpr int kPexPeersPerConnection = 10;

void setDiskThreads(lt::settings_pack& pack, int threads) {
  using sp = lt::settings_pack;
  pack.set_int(sp::aio_threads, threads);
  // Without disk threads the hashing runs where the other jobs do; with them, on a thread
  // of its own, as libtorrent's default has it.
  pack.set_int(sp::hashing_threads, threads == 0 ? 0 : lt::default_settings().get_int(sp::hashing_threads));
}

}  // namespace

void applyPeerConnectionChoices(lt::settings_pack& pack) {
  using sp = lt::settings_pack;
  // Every connection uses the encrypted handshake and RC4 for the data after it.
  pack.set_int(sp::out_enc_policy, sp::pe_forced);
  pack.set_int(sp::in_enc_policy, sp::pe_forced);
  pack.set_int(sp::allowed_enc_level, sp::pe_rc4);
  pack.set_bool(sp::prefer_rc4, true);

  // Peers connect over TCP only. libtorrent 2.0 would otherwise dial uTP first, and its
  // delay-based congestion control holds a transfer far below what TCP reaches: 256 MiB
  // from a local seeder took 35 s over uTP and 3 to 4 s over TCP. In a lab crowd where
  // half the players sat behind NAT, uTP's hole punching made the crowd a little sooner
  // at p90, but each player took 1.6 times the CPU. The engine's behaviour is written for
  // libtorrent 0.15, which spoke TCP only.
  pack.set_bool(sp::enable_outgoing_utp, false);
  pack.set_bool(sp::enable_incoming_utp, false);
}

lt::settings_pack sessionSettings(const ConfigDocument& document) {
  using sp = lt::settings_pack;
  sp pack;
  document.applyTo(pack);

  // The peer id announces libtorrent 0.15.0.0: "-LT0F00-".
  pack.set_str(sp::peer_fingerprint, lt::generate_fingerprint("LT", 0, 15, 0, 0));

  applyPeerConnectionChoices(pack);

  // How much a web seed is asked for in one range. libtorrent 2.0 asks for the largest of
  // this value, 1 MiB (4 MiB from a server that closes the connection after each reply)
  // and one piece, cut shorter where the blocks still missing run out (on a busy machine
  // also where fewer were queued when the request went out). Its default of 16 MiB
  // asks for a small installer whole, and an HTTP reply cannot be cut short
  // when peers deliver the same pieces first: in the launch-day lab (5 players, 8 MiB in
  // 256 KiB pieces, 40/8 Mbit/s lines, 20 Mbit/s web seed, one seeder) the publisher sent
  // 1.30 to 1.33 copies per player and the median player took 1.51 T*. Any value up to
  // 1 MiB gives the library's floor: 1 MiB ranges there (four pieces), and 1.01 to 1.03
  // copies, 1.00 to 1.03 T*. Nothing in the settings asks for less.
  pack.set_int(sp::urlseed_max_request_bytes, 16 * 1024);

  pack.set_bool(sp::enable_upnp, true);
  pack.set_bool(sp::enable_natpmp, true);
  pack.set_bool(sp::enable_dht, true);
  pack.set_bool(sp::enable_lsd, true);
  pack.set_str(sp::dht_bootstrap_nodes, "");  // no bootstrap node

  // At most 10 peers taken from each connection's peer exchange, not libtorrent's 50.
  // libtorrent 2.0 sends a DHT query to every peer it is told of, each time it is told,
  // and in a crowd each connection's first message names every peer it is connected to;
  // most of those queries are dropped on arrival by the receiver's DHT rate limit. In a
  // crowd of 50 the cap took three quarters of a player's UDP datagrams away. The
  // tracker's answers are not capped, and each connection still names 10 peers
  // (docs/cpu-profile.md, "The peer exchange at 10 peers a connection").
  pack.set_int(sp::max_pex_peers, kPexPeersPerConnection);

  // Nothing listens until the download job starts.
  pack.set_str(sp::listen_interfaces, "");

  // No disk threads to start with, not libtorrent's ten (and one for hashing): the
  // network thread writes, reads and hashes the blocks as they come, and the job adds
  // threads when the download moves fast (DiskThreadPace). With the library's memory
  // maps each block is otherwise a job handed to a sleeping thread: with ten threads, 16 %
  // of a player's CPU in a crowd went to futex calls.
  setDiskThreads(pack, DiskThreadPace::kStartThreads);

  // Quick ticks until the download is under way (underWaySettings).
  pack.set_int(sp::tick_interval, kStartTickMs);

  pack.set_int(sp::alert_mask, lt::alert_category::error);
  return pack;
}

lt::settings_pack underWaySettings() {
  using sp = lt::settings_pack;
  sp pack;
  pack.set_int(sp::tick_interval, lt::default_settings().get_int(sp::tick_interval));
  return pack;
}

lt::settings_pack diskThreadSettings(int threads) {
  lt::settings_pack pack;
  setDiskThreads(pack, threads);
  return pack;
}

bool limitsBindLocalPeers(const ConfigDocument& document) {
  const SettingValue* ignore = document.setting("ignore_limits_on_local_network");
  const bool* value = ignore != nullptr ? std::get_if<bool>(ignore) : nullptr;
  return value == nullptr || !*value;
}

void applyLimitsToLocalPeers(lt::session& session) {
  // libtorrent 2.0 puts peers on loopback and private ranges in a "local" class of their
  // own, which the session's rate limits do not bind. Every address in the global class
  // alone: the limits then hold for players behind one router as for any other peer.
  lt::ip_filter everyone;
  const std::uint32_t global = 1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
  everyone.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), global);
  everyone.add_rule(lt::make_address("::"),
                    lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), global);
  session.set_peer_class_filter(everyone);
}

std::shared_ptr<lt::session> createSession(const ConfigDocument& document) {
  // The disk I/O stays libtorrent's memory-mapped default, although the mapped file counts
  // as resident memory (about the payload's size). The posix back-end keeps that near
  // 40 MiB, but it hashes and writes on the network thread: from a local seeder it took
  // about 1.4 times as long (median 4.6 s against 3.3 s for 256 MiB), and 13-20 % longer
  // for 1 GiB on a 15-core machine, though a player in a crowd of 50 spent 5-13 % less
  // CPU with it (docs/cpu-profile.md, "The disk I/O in a crowd").
  //
  // No default extensions: the three are added below in a fixed order. libtorrent 2.0
  // has no tracker-exchange (lt_tracker) extension. The two plugins after them speak
  // nothing on the wire of their own: one ends the session's dials to itself
  // (engine/self_dial_guard.h), one keeps a peer that asks while our choke is still on its
  // way to it (engine/choke_grace.h).
  lt::session_params params(sessionSettings(document), {});
  auto session = std::make_shared<lt::session>(std::move(params));
  session->add_extension(&lt::create_ut_pex_plugin);
  session->add_extension(&lt::create_ut_metadata_plugin);
  session->add_extension(&lt::create_smart_ban_plugin);
  session->add_extension(makeSelfDialGuard());
  session->add_extension(makeChokeGrace());
  if (limitsBindLocalPeers(document)) applyLimitsToLocalPeers(*session);
  return session;
}

}  // namespace kestrin
