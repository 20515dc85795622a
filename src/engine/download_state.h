#pragma once
// The job's state and status as the window sees them, from the library's torrent status.
#include <cstdint>

#include <libtorrent/torrent_status.hpp>

#include "engine/download_status.h"

namespace kestrin {

DownloadState downloadStateFor(lt::torrent_status::state_t state);

// The status of the job: state, peers, bytes present, payload rates, and the share of
// totalSize present (0 when totalSize is not positive).
DownloadStatus downloadStatusFor(const lt::torrent_status& status, std::int64_t totalSize);

}  // namespace kestrin
