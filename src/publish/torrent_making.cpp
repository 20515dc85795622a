#include "publish/torrent_making.h"

#include <iterator>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>

namespace kestrin::publish {

TorrentMaking makeTorrent(const TorrentRecipe& recipe, std::string& bytes) {
  const int piece = recipe.pieceBytes;
  if (piece < 16 * 1024 || (piece & (piece - 1)) != 0) return TorrentMaking::BadPieceSize;
  try {
    lt::file_storage files;
    lt::add_files(files, recipe.content.string());
    if (files.num_files() == 0 || files.total_size() == 0) return TorrentMaking::NoContent;
    lt::create_torrent torrent(files, piece, lt::create_torrent::v1_only);
    int tier = 0;
    for (const auto& url : recipe.trackers) torrent.add_tracker(url, tier++);
    for (const auto& url : recipe.webSeeds) torrent.add_url_seed(url);
    if (!recipe.creator.empty()) torrent.set_creator(recipe.creator.c_str());
    lt::error_code error;
    lt::set_piece_hashes(torrent, recipe.content.parent_path().string(), error);
    if (error) return TorrentMaking::ReadFailed;
    std::string made;
    lt::bencode(std::back_inserter(made), torrent.generate());
    bytes = std::move(made);
    return TorrentMaking::Made;
  } catch (const std::exception&) {
    return TorrentMaking::ReadFailed;
  }
}

}  // namespace kestrin::publish
