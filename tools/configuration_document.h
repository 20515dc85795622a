#pragma once
// The configuration document as the content server serves it: JSON with the setting
// overrides under configuration.settings, the policy overrides under
// configuration.config and the torrent in lower-case hexadecimal.
#include <map>
#include <string>

namespace kestrin::tools {

// Keys are the document's own names; an empty torrent leaves the key out.
std::string configurationDocument(const std::string& torrentBytes,
                                  const std::map<std::string, std::string>& settings,
                                  const std::map<std::string, std::string>& policy);

}  // namespace kestrin::tools
