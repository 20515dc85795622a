#pragma once
// The 83 session settings of the configuration document (keys under
// configuration.settings.), each with its type, its default and where it goes in
// libtorrent's settings_pack. One table drives both reading and applying.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kestrin {

// integer, boolean, real, text
using SettingValue = std::variant<std::int32_t, bool, float, std::string>;

enum class SettingConversion {
  None,       // libtorrent 2.0 has no counterpart (or one without effect): kept only
  Copy,       // copied unchanged into the same-named setting
  Percent,    // a fraction becomes a whole percentage (0.01 -> 1)
  Choker,     // true: rate-based choker, false: fixed slots
};

struct SettingRow {
  std::string_view key;       // after "configuration.settings."
  SettingValue defaultValue;  // its alternative gives the type
  std::string_view packName;  // settings_pack name, empty for None
  SettingConversion conversion;
};

inline constexpr std::size_t kSessionSettingCount = 83;

std::span<const SettingRow> sessionSettingsTable();

}  // namespace kestrin
