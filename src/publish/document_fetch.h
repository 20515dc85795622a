#pragma once
// Fetches the configuration document the way the downloader does: the engine's own fetch
// (one GET of "/games/arvik/seed/arvik.php?x=" and a random number under the base
// address, HTTPS with libcurl's certificate checks, no redirect followed, the
// downloader's limits on the body's size and on silence), and says why it failed.
#include <chrono>
#include <string>

#include "publish/findings.h"

namespace kestrin::publish {

struct FetchedDocument {
  bool fetched = false;  // status 200 and the whole body
  std::string url;
  std::string body;
  Findings findings;
};

// `base`: the content server's base address, as the downloader's KESTRIN_CONTENT_SERVER
// takes it. `totalTime` bounds the whole request, which the downloader does not bound:
// a server that trickles keeps a player's downloader waiting, and the check ends there.
FetchedDocument fetchDocument(const std::string& base, std::chrono::seconds totalTime);

// For a fetch that timed out after `elapsed`: true when the bound on the whole request
// (`totalTime`, 0 for none) ended it, false when the bound on silence (`stallTime`) did.
bool wholeRequestBoundEnded(std::chrono::steady_clock::duration elapsed, std::chrono::seconds totalTime,
                            std::chrono::seconds stallTime);

}  // namespace kestrin::publish
