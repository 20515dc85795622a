#pragma once
// What the lab measured a document value to cost, for the values that differ from the
// recommended document: one row per measurement.
#include <span>
#include <string_view>

namespace kestrin {
class ConfigDocument;
}

namespace kestrin::publish {

struct SettingCost {
  std::string_view key;        // "settings.KEY" or "config.KEY"
  // Whether the row speaks of this document (its value of the key, and of any other key
  // the figure depends on).
  bool (*applies)(const ConfigDocument& document);
  std::string_view condition;  // what applies() asks, in words ("with upRate above 0")
  std::string_view figure;     // what it costs
  std::string_view source;     // where it was measured
};

std::span<const SettingCost> settingCosts();

// The first row for `key` that applies to the document; null when none does.
const SettingCost* costOf(std::string_view key, const ConfigDocument& document);

}  // namespace kestrin::publish
