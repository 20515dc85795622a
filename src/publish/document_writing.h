#pragma once
// Writes a configuration document as the content server serves it: JSON, the setting
// overrides under configuration.settings, the policy values under configuration.config
// and the torrent in lower-case hexadecimal.
#include <string>

#include "publish/recommended_document.h"

namespace kestrin::publish {

// Keys are the document's own names; values are written as JSON strings (the downloader
// reads every value from its text). An empty torrent leaves the key out.
std::string documentText(const std::string& torrentBytes, const DocumentOverrides& overrides);

// One override, "settings.KEY=VALUE" or "config.KEY=VALUE", into overrides. Returns why
// it was refused (empty when taken): a malformed text, or a key the downloader does not
// read, which it would pass over without a word.
std::string addOverride(const std::string& text, DocumentOverrides& overrides);

// Lower-case hexadecimal, two digits per byte: the only digits the downloader reads.
std::string lowerHex(const std::string& bytes);

}  // namespace kestrin::publish
