#pragma once
// Makes torrents from files on disk, and payload files to put in them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrin::tools {

struct TorrentOptions {
  // A file (single-file torrent) or a folder (multi-file torrent); its name is the
  // torrent's name.
  std::filesystem::path content;
  int pieceSize = 16 * 1024;
  std::vector<std::string> trackers;
  std::vector<std::string> webSeeds;
};

// The bencoded torrent (v1 metainfo); empty when the content cannot be read.
std::string makeTorrent(const TorrentOptions& options);

// Writes `size` bytes of pseudo-random content, the same for the same seed.
// Creates missing parent folders. False when the file cannot be written.
bool writePayload(const std::filesystem::path& file, std::uint64_t size, std::uint32_t seed = 1);

// Lower-case hexadecimal, two digits per byte.
std::string hexEncode(const std::string& bytes);

}  // namespace kestrin::tools
