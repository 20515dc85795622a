#pragma once
// Reads a configuration document the way the downloader does (the engine's own parser
// and torrent loading) and says what the players' downloaders will make of it: values
// they ignore, keys they do not know, a torrent they refuse, and every value that
// differs from the recommended document, with what the lab measured it to cost.
#include <memory>
#include <string>

#include <libtorrent/torrent_info.hpp>

#include "engine/config_document.h"
#include "publish/findings.h"

namespace kestrin::publish {

struct DocumentReview {
  // The downloader's parser takes the document and its torrent loads: players can
  // start. Only then are `document` and `torrent` filled.
  bool usable = false;
  ConfigDocument document;
  std::shared_ptr<const lt::torrent_info> torrent;
  Findings findings;
};

// `text`: the body as fetched. Throws nothing.
DocumentReview reviewDocument(const std::string& text);

}  // namespace kestrin::publish
