#include "publish/document_writing.h"

#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace kestrin::publish {
namespace pt = boost::property_tree;

std::string lowerHex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

std::string documentText(const std::string& torrentBytes, const DocumentOverrides& overrides) {
  pt::ptree tree;
  // An empty child keeps "settings" and "config" present even without overrides.
  pt::ptree& configuration = tree.put_child("configuration", {});
  pt::ptree& settings = configuration.put_child("settings", {});
  pt::ptree& config = configuration.put_child("config", {});
  // A key is one name, never a path: '\0' as the separator keeps dots in it.
  for (const auto& [key, value] : overrides.settings) settings.put(pt::ptree::path_type(key, '\0'), value);
  for (const auto& [key, value] : overrides.config) config.put(pt::ptree::path_type(key, '\0'), value);
  if (!torrentBytes.empty()) configuration.put("torrent", lowerHex(torrentBytes));
  std::ostringstream out;
  pt::write_json(out, tree, false);
  return out.str();
}

}  // namespace kestrin::publish
