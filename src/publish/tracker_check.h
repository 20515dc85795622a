#pragma once
// Whether each tracker of the torrent answers an announce for its info-hash. The announce
// says "stopped" and asks for no peers, so the check joins no swarm and leaves no trace
// in the tracker's peer list.
#include <chrono>
#include <string>

#include <libtorrent/torrent_info.hpp>

#include "publish/findings.h"

namespace kestrin::publish {

void checkTrackers(const lt::torrent_info& torrent, std::chrono::seconds timeout, Findings& findings);

}  // namespace kestrin::publish
