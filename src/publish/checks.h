#pragma once
// The check of a publisher's set-up, as the players' downloaders will meet it: the
// document from the content server, the torrent in it, its web seeds and trackers, and
// the report server.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "publish/findings.h"

namespace kestrin::publish {

struct CheckOptions {
  std::string base;  // the content server's base address
  bool everyPiece = false;
  std::chrono::seconds timeout{120};  // any one request
  // When set, the document as fetched and its torrent are written there (document.json,
  // installer.torrent) and nowhere else.
  std::filesystem::path saveFolder;
};

struct TorrentFacts {
  std::string name;
  std::int64_t bytes = 0;
  int pieces = 0;
  int pieceBytes = 0;
  std::string infoHash;
};

struct CheckRun {
  std::string documentUrl;
  bool documentUsable = false;
  TorrentFacts torrent;  // when the document is usable
  Findings findings;
};

CheckRun runCheck(const CheckOptions& options);

}  // namespace kestrin::publish
