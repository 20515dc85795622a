#pragma once
// A small single-file torrent ("Setup.exe", 40 KiB in 16 KiB pieces, v1 metainfo),
// built in memory, the same in every run. The resume data target reads resume data
// for it, and its seed corpus is made for it.
#include <memory>

#include <libtorrent/torrent_info.hpp>

namespace kestrin::fuzz {

std::shared_ptr<lt::torrent_info> fixedTorrent();

}  // namespace kestrin::fuzz
