/*
 * Builds torrents by passing the options to the publishing code as a recipe, and fills payload
 * files from a seeded generator.
 */
#include "torrent_maker.h"

#include <fstream>
#include <random>

#include <boost/algorithm/hex.hpp>

#include "publish/torrent_making.h"

namespace kestrin::tools {

std::string makeTorrent(const TorrentOptions& options) {
  publish::TorrentRecipe recipe;
  recipe.content = options.content;
  recipe.pieceBytes = options.pieceSize;
  recipe.trackers = options.trackers;
  recipe.webSeeds = options.webSeeds;
  std::string bytes;
  // Any result other than Made becomes an empty string, whatever was written to bytes.
  return publish::makeTorrent(recipe, bytes) == publish::TorrentMaking::Made ? bytes : std::string();
}

bool writePayload(const std::filesystem::path& file, std::uint64_t size, std::uint32_t seed) {
  std::error_code error;
  // The error is not read: if the folder is still missing, opening the file fails and gives false.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::mt19937 random(seed);
  std::string block(64 * 1024, '\0');
  while (size > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, block.size()));
    // One generator step per byte, keeping the low 8 bits. The standard fixes the sequence of
    // mt19937, so with the same seed a shorter file is a prefix of a longer one.
    for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<char>(random() & 0xFFu);
    out.write(block.data(), static_cast<std::streamsize>(n));
    size -= n;
  }
  // Flushing first lets a failed write of buffered data show in the result.
  return static_cast<bool>(out.flush());
}

std::string hexEncode(const std::string& bytes) {
  std::string text;
  boost::algorithm::hex_lower(bytes.begin(), bytes.end(), std::back_inserter(text));
  return text;
}

}  // namespace kestrin::tools
