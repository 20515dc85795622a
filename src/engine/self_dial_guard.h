#pragma once
// Ends the session's dials to itself for good.
//
// A tracker's answer and the other peers' peer exchange name every peer of the swarm,
// this one too, so the session dials its own listening socket. libtorrent finds out only
// in the BitTorrent handshake, after both ends of the connection have done the key
// exchange, and it is the accepting end that finds out: it bans the address it accepted
// from (its own address and the dial's ephemeral port, which nobody will dial), while the
// dialling end sees the connection closed and dials the same address again after
// min_reconnect_time. In a crowd of 50 that was 13 dials to itself per player, each a key
// exchange at both ends.
//
// The plugin keeps the local endpoint of each outgoing connection. When libtorrent closes
// an accepted connection as a connection to ourselves, the dial whose local endpoint is
// that connection's remote endpoint is closed the same way, which bans the address it
// dialled: the session does not dial it again. It speaks nothing on the wire.
#include <memory>

#include <libtorrent/extensions.hpp>

namespace kestrin {

// For lt::session::add_extension. Its callbacks run on libtorrent's network thread.
std::shared_ptr<lt::plugin> makeSelfDialGuard();

}  // namespace kestrin
