/*
 * Builds the torrent once, on the first call, and hands the same shared object to each caller; a
 * file list becomes bencoded bytes, which are then parsed back.
 */
#include "fixed_torrent.h"

#include <cstdint>
#include <iterator>
#include <vector>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/hasher.hpp>

namespace kestrin::fuzz {

std::shared_ptr<lt::torrent_info> fixedTorrent() {
  static const std::shared_ptr<lt::torrent_info> torrent = [] {
    lt::file_storage files;
    files.add_file("Setup.exe", 40 * 1024);
    lt::create_torrent maker(files, 16 * 1024, lt::create_torrent::v1_only);
    maker.set_creation_date(0);
    for (lt::piece_index_t piece(0); piece < files.end_piece(); ++piece) {
      // Each hash is taken from the piece's index alone, so pieces 0, 1 and 2 get repeatable
      // hashes without any file content.
      const auto index = static_cast<std::int32_t>(piece);
      maker.set_hash(piece, lt::hasher(reinterpret_cast<const char*>(&index), sizeof index).final());
    }
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), maker.generate());
    return std::make_shared<lt::torrent_info>(bytes, lt::from_span);
  }();
  return torrent;
}

}  // namespace kestrin::fuzz
