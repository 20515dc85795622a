/*
 * Turns JSON text into typed settings, policy fields and torrent bytes, and carries the settings
 * over to libtorrent. Parsing first bounds the nesting, then builds a property tree, then walks
 * two tables whose rows name the keys to read. Each read passes the present value as its fallback,
 * so defaults survive whatever the text lacks. The settings are held by position: entry i belongs
 * to row i of the session settings table, which the constructor, parse, applyTo and setting all
 * rely on. applyTo is meant to follow a parse that returned true.
 */
#include "engine/config_document.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <variant>

#include <boost/property_tree/json_parser.hpp>

#include "engine/download_policy_table.h"

namespace kestrin {
namespace pt = boost::property_tree;

namespace {

constexpr const char* kSettingsPrefix = "configuration.settings.";
constexpr const char* kPolicyPrefix = "configuration.config.";
constexpr const char* kTorrentPath = "configuration.torrent";

// Deeper nesting than this is not a configuration document. The JSON reader descends
// recursively, so a deeply nested text would otherwise exhaust the stack.
constexpr int kMaxNesting = 64;

// The text of a plain value at `path`; none when missing or an object or array.
std::optional<std::string> valueText(const pt::ptree& tree, const std::string& path) {
  const auto node = tree.get_child_optional(pt::ptree::path_type(path, '.'));
  // empty() asks about child nodes, not about text, so a value that is an empty string still
  // counts as present.
  if (!node || !node->empty()) return std::nullopt;
  return node->data();
}

template <typename Number>
std::optional<Number> readNumber(const std::string& text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  // The whole text must be consumed: as an integer, "12" is read, while "12 ", "3.5" and an empty
  // text are refused. A number out of the type's range comes back as an error too.
  if (error != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Counts open brackets without recursion, so it can run ahead of the recursive reader. Brackets
// inside strings don't count: {"a":"[["} reaches depth 1. An escaped quote must not end the
// string, hence the `escaped` flag. Balance is not checked here; the JSON reader rejects
// unbalanced text.
bool nestingWithinLimit(const std::string& text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxNesting) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// Turns a fraction into whole percent: 1.5 gives 150. The limits are tested before the cast
// because converting a NaN or an out-of-range double to an integer is undefined; infinities end at
// the limits.
std::int32_t percent(float fraction) {
  const double value = std::round(static_cast<double>(fraction) * 100.0);
  if (std::isnan(value)) return 0;
  if (value <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (value >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

}  // namespace

// The type of `fallback` chooses the overload, which lets the table loops in parse read each value
// as the type it already holds.
std::int32_t readValue(const pt::ptree& tree, const std::string& path, std::int32_t fallback) {
  const auto text = valueText(tree, path);
  if (!text) return fallback;
  return readNumber<std::int32_t>(*text).value_or(fallback);
}

bool readValue(const pt::ptree& tree, const std::string& path, bool fallback) {
  const auto text = valueText(tree, path);
  if (!text) return fallback;
  if (*text == "true" || *text == "1") return true;
  if (*text == "false" || *text == "0") return false;
  return fallback;
}

float readValue(const pt::ptree& tree, const std::string& path, float fallback) {
  const auto text = valueText(tree, path);
  if (!text) return fallback;
  return readNumber<float>(*text).value_or(fallback);
}

std::string readValue(const pt::ptree& tree, const std::string& path, const std::string& fallback) {
  return valueText(tree, path).value_or(fallback);
}

std::uint16_t readValue(const pt::ptree& tree, const std::string& path, std::uint16_t fallback) {
  const auto text = valueText(tree, path);
  if (!text) return fallback;
  // Read wider first, so that a negative or too large number is refused, not wrapped.
  const auto value = readNumber<std::int64_t>(*text);
  if (!value || *value < 0 || *value > std::numeric_limits<std::uint16_t>::max()) return fallback;
  return static_cast<std::uint16_t>(*value);
}

bool decodeHex(const std::string& text, std::string& bytes) {
  if (text.size() % 2 != 0) return false;
  const auto nibble = [](char c) -> unsigned {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>(c - 'a' + 10);
  };
  std::string decoded(text.size() / 2, '\0');
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    // Two digits make one byte: "1f" gives (1 << 4) | 15 = 31.
    const unsigned byte = (nibble(text[2 * i]) << 4) | nibble(text[2 * i + 1]);
    decoded[i] = static_cast<char>(static_cast<unsigned char>(byte & 0xFFu));
  }
  bytes = std::move(decoded);
  return true;
}

// Fills settings_ with one entry per row, in row order. Its length doesn't change afterwards, so
// parse and applyTo can index it by row without a bounds check.
ConfigDocument::ConfigDocument() {
  for (const SettingRow& row : sessionSettingsTable()) settings_.push_back(row.defaultValue);
}

bool readDocumentTree(const std::string& text, pt::ptree& tree, std::string* error) {
  if (!nestingWithinLimit(text)) {
    if (error != nullptr) *error = "nested more than " + std::to_string(kMaxNesting) + " levels deep";
    return false;
  }
  try {
    std::istringstream input(text);
    // The property tree keeps numbers and booleans as text, so 8 and "8" read alike later on.
    // Syntax errors are thrown as a type derived from ptree_error.
    pt::read_json(input, tree);
  } catch (const pt::ptree_error& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
  return true;
}

// Settings and policy are overwritten before the torrent is examined, so a false return can leave
// them changed while torrentBytes keeps its former content. A second parse on the same object
// falls back to the values of the first, not to the table's defaults.
bool ConfigDocument::parse(const std::string& text) {
  pt::ptree tree;
  if (!readDocumentTree(text, tree)) return false;

  const auto rows = sessionSettingsTable();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string path = kSettingsPrefix + std::string(rows[i].key);
    // The variant's alternative stays the one set by the row's default; only the value inside it
    // changes.
    std::visit([&](auto& value) { value = readValue(tree, path, value); }, settings_[i]);
  }
  for (const PolicyRow& row : downloadPolicyTable()) {
    const std::string path = kPolicyPrefix + std::string(row.key);
    // The row holds a pointer to a member of the policy, and the member's type selects the
    // overload.
    std::visit([&](auto member) { policy.*member = readValue(tree, path, policy.*member); },
               row.member);
  }

  const std::string hex = readValue(tree, kTorrentPath, std::string());
  if (hex.empty()) return false;
  std::string bytes;
  if (!decodeHex(hex, bytes) || bytes.empty()) return false;
  torrentBytes = std::move(bytes);
  return true;
}

void ConfigDocument::applyTo(lt::settings_pack& pack) const {
  const auto rows = sessionSettingsTable();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SettingRow& row = rows[i];
    if (row.conversion == SettingConversion::None) continue;
    const int name = lt::setting_by_name({row.packName.data(), row.packName.size()});
    // libtorrent answers -1 for a name it doesn't know; such a row is skipped, so that no invalid
    // index reaches the pack.
    if (name < 0) continue;
    const SettingValue& value = settings_[i];
    switch (row.conversion) {
      case SettingConversion::Copy:
        // The alternative held decides which setter is called, and it must agree with the kind of
        // setting that `name` denotes.
        if (const auto* s = std::get_if<std::string>(&value)) pack.set_str(name, *s);
        else if (const auto* n = std::get_if<std::int32_t>(&value)) pack.set_int(name, *n);
        else if (const auto* b = std::get_if<bool>(&value)) pack.set_bool(name, *b);
        break;
      case SettingConversion::Percent:
        // std::get throws when the alternative differs, so a Percent row needs a float default and
        // a Choker row a bool one.
        pack.set_int(name, percent(std::get<float>(value)));
        break;
      case SettingConversion::Choker:
        pack.set_int(name, std::get<bool>(value) ? lt::settings_pack::rate_based_choker
                                                 : lt::settings_pack::fixed_slots_choker);
        break;
      case SettingConversion::None:
        break;
    }
  }
}

const SettingValue* ConfigDocument::setting(std::string_view key) const {
  const auto rows = sessionSettingsTable();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The pointer leads into settings_ itself, so a later parse shows through it, and it must not
    // outlive the document.
    if (rows[i].key == key) return &settings_[i];
  }
  return nullptr;
}

}  // namespace kestrin
