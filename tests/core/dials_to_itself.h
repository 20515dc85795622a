#pragma once
// Counts a session's dials to its own listening socket while it is named to itself twice,
// as a tracker's answer and then a peer exchange would. The session needs the connect
// alerts on, and a short min_reconnect_time, so that an unguarded session dials again
// within the count. Creates no session of its own.
#include <chrono>
#include <vector>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

namespace kestrin {

inline int dialsToItself(lt::session& session, const lt::torrent_handle& handle) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const lt::tcp::endpoint own(lt::make_address("127.0.0.1"), session.listen_port());
  int dialled = 0;
  const auto count = [&](Clock::duration span) {
    std::vector<lt::alert*> alerts;
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
      session.wait_for_alert(100ms);
      session.pop_alerts(&alerts);
      for (const lt::alert* a : alerts) {
        const auto* dial = lt::alert_cast<lt::peer_connect_alert>(a);
        if (dial != nullptr && dial->direction == lt::peer_connect_alert::direction_t::out && dial->endpoint == own)
          ++dialled;
      }
    }
  };
  handle.connect_peer(own);
  count(4s);
  // Named again: the address stays banned.
  handle.connect_peer(own);
  count(2s);
  return dialled;
}

}  // namespace kestrin
