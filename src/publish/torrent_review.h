#pragma once
// What the downloader will make of the document's torrent: the paths it writes, the
// installer it starts, where it looks for peers.
#include <string>

#include <libtorrent/torrent_info.hpp>

#include "publish/findings.h"

namespace kestrin::publish {

// `bytes`: the torrent as the document carries it; `torrent`: the same, loaded.
void reviewTorrent(const std::string& bytes, const lt::torrent_info& torrent, Findings& findings);

// The v1 info-hash in hexadecimal (the v2 one, cut to 20 bytes, for a v2-only torrent):
// what trackers and their whitelists know the torrent by.
std::string infoHashHex(const lt::torrent_info& torrent);

// Printable ASCII as it is, every other byte as \xNN, cut at 120 characters: names from
// a torrent or a server, safe on a terminal.
std::string printable(std::string_view text);

// "64.0 MiB", "512 KiB", "17 bytes".
std::string byteSize(double bytes);

}  // namespace kestrin::publish
