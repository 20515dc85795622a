#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <libtorrent/address.hpp>
#include <libtorrent/fwd.hpp>

namespace kestrin {

// The addresses a torrent's web seeds resolve to now (numeric hosts as they are, names
// through the system's resolver); none for a torrent without web seeds.
std::vector<lt::address> webSeedAddresses(const lt::torrent_info& torrent);

// Keeps the given addresses (the web seeds') out of the session's global peer class, the
// one that carries the upload limit, wherever that class binds them. With
// rate_limit_ip_overhead, libtorrent charges its estimate of the TCP/IP overhead of all a
// connection receives to the upload limit of every class the connection is in, lets that
// debt grow without bound, and holds back everything the connection has to send, its
// requests too, until the debt is paid: a web seed's burst stopped every request for as
// long as the upload limit took to pay for it. A web seed is no peer: nothing is uploaded
// to it, and the upload limit is for the peers. A peer on a web seed's address (the
// publisher's host) is exempt as well: the class filter knows addresses only.
//
// The addresses stay under the download limit: when downloadLimit > 0 a class of its own
// carries it, binding every address the global class binds and these; the session's own
// download limit is then to stay unset. Returns true when that class carries it, false
// when nothing was changed (no addresses, or the session refused) or no download limit
// is needed. Addresses a web seed's name comes to resolve to later stay in the global class.
bool exemptFromUploadLimit(lt::session& session, const std::vector<lt::address>& addresses,
                           std::int32_t downloadLimit);

// Bounds what the session downloads from the given addresses to `bytesPerSecond` in all:
// a peer class of their own with that download limit, on top of the classes they are in.
// Nothing when the rate is <= 0 or there are no addresses. A peer on the same address as
// a web seed is bound too: it is the publisher's host. Addresses a web seed's name comes
// to resolve to later (a CDN sending the player elsewhere) are not bound.
void limitWebSeeds(lt::session& session, const std::vector<lt::address>& addresses,
                   std::int32_t bytesPerSecond);

}  // namespace kestrin
