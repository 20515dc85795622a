#pragma once
// Whether each web seed of the torrent serves the installer as the players' downloaders
// ask for it: the file at the address they build, its size, byte ranges, and the bytes
// of a sample of pieces (or of every piece) against the torrent's hashes.
#include <chrono>
#include <string>

#include <libtorrent/torrent_info.hpp>

#include "publish/findings.h"

namespace kestrin::publish {

struct WebSeedCheckOptions {
  bool everyPiece = false;   // else a sample
  int samplePieces = 16;     // the first, the last and evenly between
  std::string userAgent;     // what the players' downloaders send (the document's user_agent)
  std::chrono::seconds timeout{120};  // per request
};

void checkWebSeeds(const lt::torrent_info& torrent, const WebSeedCheckOptions& options, Findings& findings);

// The address a player's downloader asks for file `file` of the torrent at the web seed
// `seed` (a seed ending in "/" names a folder: the torrent's paths go under it).
std::string webSeedFileUrl(const std::string& seed, const lt::torrent_info& torrent, lt::file_index_t file);

// The pieces a check looks at: every one, or `count` spread from the first to the last.
std::vector<int> piecesToCheck(int pieces, bool everyPiece, int count);

}  // namespace kestrin::publish
