/*
 * Collects checked overrides and writes them, with the torrent, into one JSON document.
 * addOverride accepts a key only if the engine's own table for its group lists it, and
 * documentText later writes whatever the overrides hold without checking again.
 */
#include "publish/document_writing.h"

#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "engine/download_policy_table.h"
#include "engine/session_settings_table.h"

namespace kestrin::publish {
namespace pt = boost::property_tree;

std::string addOverride(const std::string& text, DocumentOverrides& overrides) {
  const auto dot = text.find('.');
  const auto equals = text.find('=');
  // The first dot and the first equals sign split the text, so the value may contain both:
  // "config.a=b.c=d" gives key "a" and value "b.c=d".
  if (dot == std::string::npos || equals == std::string::npos || equals < dot)
    return "give settings.KEY=VALUE or config.KEY=VALUE";
  const std::string group = text.substr(0, dot);
  const std::string key = text.substr(dot + 1, equals - dot - 1);
  const std::string value = text.substr(equals + 1);
  bool known = false;
  if (group == "settings") {
    for (const SettingRow& row : sessionSettingsTable()) known = known || row.key == key;
    if (known) overrides.settings[key] = value;
  } else if (group == "config") {
    for (const PolicyRow& row : downloadPolicyTable()) known = known || row.key == key;
    if (known) overrides.config[key] = value;
  }
  // A group other than the two above also ends here, since `known` stays false.
  return known ? std::string() : "the downloader knows no such key";
}

std::string lowerHex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xE9 would be negative and index outside the digits; as
    // unsigned it gives 14 and 9, "e9".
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
  // The false turns off pretty printing, and a group without entries comes out as an empty string,
  // not as {}.
  pt::write_json(out, tree, false);
  return out.str();
}

}  // namespace kestrin::publish
