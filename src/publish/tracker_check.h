#pragma once
// Whether each tracker of the torrent answers an announce for its info-hash. The check
// announces as a downloader that asks for no peers ("started": a tracker that tracks only
// listed torrents refuses that, while it lets any "stopped" pass) and, when answered,
// leaves at once with "stopped": it is in the tracker's list for a moment and serves
// nobody.
#include <chrono>
#include <string>

#include <libtorrent/torrent_info.hpp>

#include "publish/findings.h"

namespace kestrin::publish {

void checkTrackers(const lt::torrent_info& torrent, std::chrono::seconds timeout, Findings& findings);

}  // namespace kestrin::publish
