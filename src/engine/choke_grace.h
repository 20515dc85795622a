#pragma once
// Keeps a peer that asks for blocks after being choked while our choke may still be on its
// way to it.
//
// libtorrent disconnects a peer whose request arrives more than 2 s after the choke was
// queued for it (too_many_requests_when_choked). The choke waits in the connection's send
// queue behind the blocks queued before it, and on a thin uplink shared by several
// connections that takes longer: in a crowd of 50 on 2 Mbit/s uplinks each player closed
// 13 of its connections this way. Those peers had not yet seen the choke; they dialled
// back after min_reconnect_time, each time with a new key exchange at both ends.
//
// The plugin lets such a disconnect happen only once the grace has passed since the
// choke was queued, or, for a connection never unchoked (whose first request while
// choked libtorrent answers by closing it), since the connection was made. The requests
// in between are rejected as before (the fast extension's reject message), and a peer
// that keeps asking past the grace is disconnected as libtorrent would. A peer that asks
// for a piece of its allowed-fast set more than libtorrent allows is closed at once, as
// before. It speaks nothing on the wire of its own.
#include <chrono>
#include <memory>

#include <libtorrent/extensions.hpp>

namespace kestrin {

// How long after a choke a peer's requests are rejected without closing the connection.
inline constexpr std::chrono::seconds kChokeGrace{30};

// For lt::session::add_extension. Its callbacks run on libtorrent's network thread.
std::shared_ptr<lt::plugin> makeChokeGrace(std::chrono::seconds grace = kChokeGrace);

}  // namespace kestrin
