#include "configuration_document.h"

#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "torrent_maker.h"

namespace kestrin::tools {
namespace pt = boost::property_tree;

std::string configurationDocument(const std::string& torrentBytes,
                                  const std::map<std::string, std::string>& settings,
                                  const std::map<std::string, std::string>& policy) {
  pt::ptree tree;
  // An empty child keeps "settings" and "config" present even without overrides.
  pt::ptree& configuration = tree.put_child("configuration", {});
  pt::ptree& settingsTree = configuration.put_child("settings", {});
  pt::ptree& config = configuration.put_child("config", {});
  for (const auto& [key, value] : settings) settingsTree.put(pt::ptree::path_type(key, '\0'), value);
  for (const auto& [key, value] : policy) config.put(pt::ptree::path_type(key, '\0'), value);
  if (!torrentBytes.empty()) configuration.put("torrent", hexEncode(torrentBytes));
  std::ostringstream out;
  pt::write_json(out, tree, false);
  return out.str();
}

}  // namespace kestrin::tools
