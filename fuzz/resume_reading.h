#pragma once
// How the engine's start reads the ".fastresume" file of its torrent: libtorrent parses
// the bytes; resume data of another torrent, or bytes that do not parse, are dropped and
// the engine's own parameters are used. Either way the loaded torrent, the save path
// and the paused flag are set on the result.
//
// The resume data target calls this function only, so that it can be pointed at the
// engine's own function once the download job exposes one.
#include <string>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/span.hpp>

namespace kestrin::fuzz {

lt::add_torrent_params resumeParams(const lt::add_torrent_params& base, const std::string& savePath,
                                    lt::span<const char> resume);

}  // namespace kestrin::fuzz
