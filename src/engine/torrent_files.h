#pragma once
// Questions about the files of the loaded torrent, in torrent order, without the
// library's padding files. Paths are the torrent's relative ones, as the library holds
// them (for a single-file torrent, the file name).
#include <cstdint>
#include <string>
#include <vector>

#include <libtorrent/fwd.hpp>

namespace kestrin {

// The first file whose name ends in ".exe" exactly (from its last dot, case included);
// empty when none does.
std::string installerPathOf(const lt::torrent_info& torrent);

std::vector<std::string> fileListOf(const lt::torrent_info& torrent);

// The size of the first file whose path equals path, ignoring ASCII case; 0 when none.
std::int64_t fileSizeOf(const lt::torrent_info& torrent, const std::string& path);

// The bytes of all the files, padding left out: what the library counts as done once the
// job is complete (its total_done leaves the padding out too).
std::int64_t payloadSizeOf(const lt::torrent_info& torrent);

}  // namespace kestrin
