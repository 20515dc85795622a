#pragma once
// Loads the torrent that the configuration document carries: the bencoded metainfo,
// parsed by libtorrent within its default limits.
#include <memory>
#include <string_view>

#include <libtorrent/torrent_info.hpp>

#include "engine/engine_result.h"

namespace kestrin {

// Parses `bytes` into `info`. Returns 0, 4 (not a valid torrent) or 5 (out of memory);
// `info` is set only on 0. Throws nothing.
EngineResult loadTorrent(std::string_view bytes, std::shared_ptr<lt::torrent_info>& info);

}  // namespace kestrin
