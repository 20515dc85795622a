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

// Bounds what the session downloads from the given addresses to `bytesPerSecond` in all:
// a peer class of their own with that download limit, on top of the classes they are in.
// Nothing when the rate is <= 0 or there are no addresses. A peer on the same address as
// a web seed is bound too: it is the publisher's host. Addresses a web seed's name comes
// to resolve to later (a CDN sending the player elsewhere) are not bound.
void limitWebSeeds(lt::session& session, const std::vector<lt::address>& addresses,
                   std::int32_t bytesPerSecond);

}  // namespace kestrin
