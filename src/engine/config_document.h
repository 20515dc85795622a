#pragma once
// The configuration document from the content server: the session settings, the
// download policy and the torrent (in hexadecimal), read from JSON. Every value has a
// default; a missing or unreadable value keeps it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <libtorrent/settings_pack.hpp>

#include "engine/download_policy.h"
#include "engine/session_settings_table.h"

namespace kestrin {

// Typed reads of the value at a dotted path. The value's text must read completely as
// the type, else `fallback` is returned: integer (signed 32-bit), boolean ("true",
// "false", "1", "0"), real (float), text, port (0 to 65535).
std::int32_t readValue(const boost::property_tree::ptree& tree, const std::string& path,
                       std::int32_t fallback);
bool readValue(const boost::property_tree::ptree& tree, const std::string& path, bool fallback);
float readValue(const boost::property_tree::ptree& tree, const std::string& path, float fallback);
std::string readValue(const boost::property_tree::ptree& tree, const std::string& path,
                      const std::string& fallback);
std::uint16_t readValue(const boost::property_tree::ptree& tree, const std::string& path,
                        std::uint16_t fallback);

// Reads JSON text into a property tree as parse does, nesting bounded. False for text
// that is not JSON (or nested too deeply); `error`, when given, then says why.
bool readDocumentTree(const std::string& text, boost::property_tree::ptree& tree,
                      std::string* error = nullptr);

// Two hexadecimal digits per byte, high nibble first. False, with `bytes` untouched,
// for an odd length. Only 0-9 and a-f are digits; other characters give wrong bytes.
bool decodeHex(const std::string& text, std::string& bytes);

class ConfigDocument {
 public:
  ConfigDocument();

  // Reads the JSON text. False when it is not JSON or carries no usable torrent; the
  // document's contents are then not to be used.
  bool parse(const std::string& text);

  // Writes the session settings into `pack`, converted where libtorrent 2.0 wants
  // another form. Settings without a counterpart are skipped.
  void applyTo(lt::settings_pack& pack) const;

  // The value of one session setting (key without prefix); null for an unknown key.
  const SettingValue* setting(std::string_view key) const;

  DownloadPolicy policy;
  std::string torrentBytes;

 private:
  std::vector<SettingValue> settings_;  // in table order
};

}  // namespace kestrin
