#pragma once
// The parameters the download job is added to the session with, given the bytes of the
// ".fastresume" file found in the destination folder (empty when there is none).
#include <string>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/span.hpp>

namespace kestrin {

// `base` holds the loaded torrent. When `resume` is libtorrent resume data of that same
// torrent, its values are taken (counters, peers, priorities...); otherwise, or when it
// does not parse, `base` is used. Either way the result has base's torrent, `savePath`,
// and is added paused.
//
// The folder is not trusted: what the file says lies there is not taken on its word.
// Its claims of pieces present (and seed mode) are dropped, so that libtorrent checks
// the files against the torrent's hashes, and so are its renamed files, so that every
// file is written, and found, at its place inside the folder.
lt::add_torrent_params resumeParams(const lt::add_torrent_params& base, const std::string& savePath,
                                    lt::span<const char> resume);

}  // namespace kestrin
