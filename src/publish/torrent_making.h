#pragma once
// Makes the installer's torrent: v1 metainfo (every peer of the downloader and every
// common client speaks v1), one tracker per tier in the order given, the web seeds.
#include <filesystem>
#include <string>
#include <vector>

namespace kestrin::publish {

struct TorrentRecipe {
  // A file (a single-file torrent, the installer) or a folder (a multi-file torrent); its
  // name is the torrent's name.
  std::filesystem::path content;
  int pieceBytes = 64 * 1024;  // a power of two, 16 KiB or more
  std::vector<std::string> trackers;
  std::vector<std::string> webSeeds;
  std::string creator;  // empty: none
};

enum class TorrentMaking {
  Made,
  BadPieceSize,  // not a power of two of 16 KiB or more
  NoContent,     // nothing to read there, or only empty files
  ReadFailed,    // a file could not be read while hashing
};

// The bencoded torrent into `bytes` when Made. Throws nothing.
TorrentMaking makeTorrent(const TorrentRecipe& recipe, std::string& bytes);

}  // namespace kestrin::publish
