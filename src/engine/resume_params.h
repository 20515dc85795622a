#pragma once
// The parameters the download job is added to the session with, given the bytes of the
// ".fastresume" file found in the destination folder (empty when there is none).
#include <string>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/span.hpp>

namespace kestrin {

// `base` holds the loaded torrent and the engine's own choices. When `resume` is
// libtorrent resume data of that same torrent, its counters and time stamps are taken
// (all-time upload and download, active, finished and seeding time, when the torrent was
// added and completed); nothing else of it. Either way the result has base's torrent,
// `savePath`, and is added paused. Throws nothing: unusable data counts as none.
//
// The folder is not trusted: a ".fastresume" file there may have been put there or
// edited by anyone. So libtorrent checks the files against the torrent's hashes, every
// file is written, and found, at its place inside the folder, and the file can neither
// stop the job from completing nor point it at other hosts.
lt::add_torrent_params resumeParams(const lt::add_torrent_params& base, const std::string& savePath,
                                    lt::span<const char> resume);

}  // namespace kestrin
