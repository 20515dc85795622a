// The configuration document from the content server: parse, every readValue form on
// the input as a value and as a dotted path, decodeHex, and applyTo; and the publisher's
// review of the same text (what kestrin-publish check reads), which must call a document
// usable exactly when the downloader's parser and torrent loading take it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <boost/property_tree/ptree.hpp>
#include <libtorrent/settings_pack.hpp>

#include "engine/config_document.h"
#include "engine/load_torrent.h"
#include "publish/document_review.h"

using namespace kestrin;

namespace {

void readEveryForm(const boost::property_tree::ptree& tree, const std::string& path) {
  if (readValue(tree, path, std::uint16_t{7}) > 65535) std::abort();
  (void)readValue(tree, path, std::int32_t{7});
  (void)readValue(tree, path, true);
  (void)readValue(tree, path, 7.0f);
  (void)readValue(tree, path, std::string("fallback"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  ConfigDocument document;
  bool accepted = false;
  if (document.parse(text)) {
    if (document.torrentBytes.empty()) std::abort();
    lt::settings_pack pack;
    document.applyTo(pack);
    std::shared_ptr<lt::torrent_info> torrent;
    accepted = loadTorrent(document.torrentBytes, torrent) == EngineResult::Ok;
  }
  const publish::DocumentReview review = publish::reviewDocument(text);
  if (review.usable != accepted) std::abort();
  if (!accepted && review.findings.exitCode() != 2) std::abort();

  boost::property_tree::ptree tree;
  tree.put(boost::property_tree::ptree::path_type("configuration.value", '.'), text);
  readEveryForm(tree, "configuration.value");
  readEveryForm(tree, text);

  std::string bytes = "untouched";
  const bool decoded = decodeHex(text, bytes);
  if (decoded != (size % 2 == 0)) std::abort();
  if (decoded ? bytes.size() != size / 2 : bytes != "untouched") std::abort();
  return 0;
}
