#include "publish/document_review.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <variant>

#include <boost/property_tree/ptree.hpp>

#include "engine/download_policy_table.h"
#include "engine/load_torrent.h"
#include "engine/session_settings_table.h"
#include "publish/document_writing.h"
#include "publish/recommended_document.h"
#include "publish/setting_costs.h"
#include "publish/torrent_review.h"

namespace kestrin::publish {
namespace pt = boost::property_tree;

namespace {

constexpr const char* kDocumentTopic = "document";
constexpr std::size_t kMaxShownValue = 60;

// Policy values a publisher sets for itself: the recommended document has no say in them.
constexpr std::string_view kPublishersOwn[] = {"reportHost", "reportPort", "reportProtocol",
                                               "reportType", "reportID", "reportNotFinish",
                                               "uploadWhenInstalling"};

// Built by appending: GCC 12 warns falsely (-Warray-bounds) on some chains of "+" on
// temporaries at -O2.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

std::string quoted(const std::string& text) {
  if (text.size() > kMaxShownValue) return joined({"\"", std::string_view(text).substr(0, kMaxShownValue), "...\""});
  return joined({"\"", text, "\""});
}

// A value of the document's types as the document would spell it.
struct ValueText {
  std::string operator()(std::int32_t v) const { return std::to_string(v); }
  std::string operator()(std::uint16_t v) const { return std::to_string(v); }
  std::string operator()(bool v) const { return v ? "true" : "false"; }
  std::string operator()(float v) const {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
  }
  std::string operator()(const std::string& v) const { return quoted(v); }
};

template <typename T>
const char* typeName() {
  if constexpr (std::is_same_v<T, bool>) return "true, false, 1 or 0";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "a whole number";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "a port number";
  else if constexpr (std::is_same_v<T, float>) return "a number";
  else return "text";
}

template <typename T>
bool wholeNumberText(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && ptr == end;
}

// Why the downloader's typed read refused `text` as a T: "out of range" when it is a
// number the type cannot hold, else what it is not.
template <typename T>
std::string refusal(const std::string& text) {
  if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint16_t>) {
    const std::size_t digits = text.rfind('-', 0) == 0 ? 1 : 0;
    if (text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos) {
      return std::is_same_v<T, std::int32_t> ? "is out of range (the downloader reads signed 32-bit numbers)"
                                             : "is out of range (a port is 0 to 65535)";
    }
    double real = 0;
    if (wholeNumberText(text, real)) return "is not a whole number";
  } else if constexpr (std::is_same_v<T, float>) {
    float value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error == std::errc::result_out_of_range && ptr == end) return "is out of range for a real number";
  }
  return joined({"is not ", typeName<T>()});
}

// Reads `path` the way the downloader does and, when it would ignore the value there,
// says so. `fallback` is the value the downloader keeps instead.
template <typename T>
void checkValue(const pt::ptree& tree, const std::string& path, const std::string& topic, const T& fallback,
                Findings& findings) {
  const auto node = tree.get_child_optional(pt::ptree::path_type(path, '.'));
  if (!node) return;
  const std::string kept = ValueText{}(fallback);
  if (!node->empty()) {
    findings.add(Severity::Error, topic,
                 joined({"is an object or a list, not ", typeName<T>(), ": players' downloaders ignore it and use ", kept}));
    return;
  }
  if constexpr (std::is_same_v<T, std::string>) {
    return;  // any text reads as text
  } else {
    // Two different fallbacks: a value the downloader reads comes back the same from both.
    const T a = T{}, b = static_cast<T>(1);
    if (readValue(tree, path, a) != a || readValue(tree, path, b) != b) return;
    findings.add(Severity::Error, topic,
                 joined({quoted(node->data()), " ", refusal<T>(node->data()),
                         ": players' downloaders ignore it and use ", kept}));
  }
}

// Known keys of the groups, for "did you mean".
std::vector<std::string> settingKeys() {
  std::vector<std::string> keys;
  for (const SettingRow& row : sessionSettingsTable()) keys.emplace_back(row.key);
  return keys;
}
std::vector<std::string> policyKeys() {
  std::vector<std::string> keys;
  for (const PolicyRow& row : downloadPolicyTable()) keys.emplace_back(row.key);
  return keys;
}

std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const char x = static_cast<char>(std::tolower(static_cast<unsigned char>(a[i - 1])));
      const char y = static_cast<char>(std::tolower(static_cast<unsigned char>(b[j - 1])));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x == y ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string didYouMean(const std::string& key, const std::vector<std::string>& known) {
  std::string best;
  std::size_t bestDistance = 3;  // two edits at most, case ignored
  for (const std::string& candidate : known) {
    const std::size_t d = editDistance(key, candidate);
    if (d < bestDistance) {
      best = candidate;
      bestDistance = d;
    }
  }
  return best.empty() ? std::string() : " (did you mean " + best + "?)";
}

// Keys of one object: unknown ones, and keys given more than once.
void checkKeys(const pt::ptree& object, const std::string& prefix, const std::vector<std::string>& known,
               Findings& findings) {
  std::map<std::string, int> seen;
  for (const auto& [key, child] : object) {
    if (++seen[key] == 2) {
      findings.add(Severity::Warning, prefix + key,
                   "is given more than once: the downloader reads the first and ignores the others");
    }
    if (seen[key] > 1 || std::find(known.begin(), known.end(), key) != known.end()) continue;
    findings.add(Severity::Warning, prefix + key,
                 "is not a key the downloader knows: it ignores it" + didYouMean(key, known));
  }
}

// The group at `path` must be an object to be read at all.
const pt::ptree* group(const pt::ptree& tree, const std::string& path, Findings& findings) {
  const auto node = tree.get_child_optional(pt::ptree::path_type(path, '.'));
  if (!node) return nullptr;
  const bool object = !node->empty() && std::none_of(node->begin(), node->end(),
                                                      [](const auto& c) { return c.first.empty(); });
  if (!object && !(node->empty() && node->data().empty())) {
    findings.add(Severity::Error, path.substr(std::string("configuration.").size()),
                 "is not an object: players' downloaders read none of its values");
    return nullptr;
  }
  return &*node;
}

void checkTree(const pt::ptree& tree, Findings& findings) {
  checkKeys(tree, "", {"configuration"}, findings);
  if (const auto configuration = tree.get_child_optional("configuration")) {
    checkKeys(*configuration, "configuration.", {"settings", "config", "torrent"}, findings);
  }
  if (const pt::ptree* settings = group(tree, "configuration.settings", findings)) {
    checkKeys(*settings, "settings.", settingKeys(), findings);
  }
  if (const pt::ptree* config = group(tree, "configuration.config", findings)) {
    checkKeys(*config, "config.", policyKeys(), findings);
  }

  const ConfigDocument defaults;
  for (const SettingRow& row : sessionSettingsTable()) {
    const std::string key(row.key);
    const std::string path = "configuration.settings." + key;
    std::visit([&](const auto& fallback) { checkValue(tree, path, "settings." + key, fallback, findings); },
               row.defaultValue);
    if (row.conversion == SettingConversion::None && tree.get_child_optional(pt::ptree::path_type(path, '.'))) {
      findings.add(Severity::Info, "settings." + key,
                   "has no effect in this downloader (its BitTorrent library has no such setting)");
    }
  }
  for (const PolicyRow& row : downloadPolicyTable()) {
    const std::string key(row.key);
    std::visit([&](auto member) {
      checkValue(tree, joined({"configuration.config.", key}), joined({"config.", key}), defaults.policy.*member,
                 findings);
    }, row.member);
  }
}

// The torrent value: present, of even length, lower-case hexadecimal digits only.
void checkTorrentText(const pt::ptree& tree, Findings& findings) {
  const auto node = tree.get_child_optional(pt::ptree::path_type("configuration.torrent", '.'));
  if (!node || (node->empty() && node->data().empty())) {
    findings.add(Severity::Error, "configuration.torrent",
                 "is missing or empty: players' downloaders refuse the document");
    return;
  }
  if (!node->empty()) {
    findings.add(Severity::Error, "configuration.torrent",
                 "is not text: players' downloaders refuse the document");
    return;
  }
  const std::string& hex = node->data();
  if (hex.size() % 2 != 0) {
    findings.add(Severity::Error, "configuration.torrent",
                 "has an odd number of digits (" + std::to_string(hex.size()) +
                     "): players' downloaders refuse the document");
    return;
  }
  const auto bad = hex.find_first_not_of("0123456789abcdef");
  if (bad != std::string::npos) {
    findings.add(Severity::Error, "configuration.torrent",
                 "holds " + quoted(hex.substr(bad, 1)) + " at digit " + std::to_string(bad) +
                     ": the downloader reads only 0-9 and lower-case a-f and decodes the rest into wrong bytes");
  }
}

// Every setting and upload value that differs from the recommended document, with its
// cost where the lab measured one.
void compareWithRecommended(const ConfigDocument& document, Findings& findings) {
  ConfigDocument recommended;
  recommended.parse(documentText(document.torrentBytes, recommendedOverrides()));

  const auto report = [&](const std::string& topic, const std::string& value, const std::string& wanted) {
    std::string message = value + " differs from the recommended " + wanted;
    if (const SettingCost* cost = costOf(topic, document)) {
      message += ": " + std::string(cost->figure) + " [" + std::string(cost->source) + "]";
    } else {
      message += " (the lab has measured no cost for it)";
    }
    findings.add(Severity::Warning, topic, message);
  };
  for (const SettingRow& row : sessionSettingsTable()) {
    const SettingValue* mine = document.setting(row.key);
    const SettingValue* theirs = recommended.setting(row.key);
    if (mine == nullptr || theirs == nullptr || *mine == *theirs) continue;
    report("settings." + std::string(row.key), std::visit(ValueText{}, *mine), std::visit(ValueText{}, *theirs));
  }
  for (const PolicyRow& row : downloadPolicyTable()) {
    if (std::find(std::begin(kPublishersOwn), std::end(kPublishersOwn), row.key) != std::end(kPublishersOwn)) continue;
    std::visit([&](auto member) {
      if (document.policy.*member == recommended.policy.*member) return;
      report("config." + std::string(row.key), ValueText{}(document.policy.*member),
             ValueText{}(recommended.policy.*member));
    }, row.member);
  }
}

}  // namespace

DocumentReview reviewDocument(const std::string& text) {
  DocumentReview review;
  try {
    pt::ptree tree;
    std::string why;
    if (!readDocumentTree(text, tree, &why)) {
      review.findings.add(Severity::Error, kDocumentTopic,
                          "is not JSON (" + why + "): players' downloaders refuse it");
      return review;
    }
    checkTree(tree, review.findings);
    checkTorrentText(tree, review.findings);

    ConfigDocument document;
    if (!document.parse(text)) {
      if (review.findings.count(Severity::Error) == 0) {
        review.findings.add(Severity::Error, kDocumentTopic, "players' downloaders refuse it");
      }
      return review;
    }
    std::shared_ptr<lt::torrent_info> torrent;
    if (loadTorrent(document.torrentBytes, torrent) != EngineResult::Ok) {
      review.findings.add(Severity::Error, "configuration.torrent",
                          "is not a torrent the downloader can load: players' downloaders stop with "
                          "a bad document");
      return review;
    }
    reviewTorrent(document.torrentBytes, *torrent, review.findings);
    compareWithRecommended(document, review.findings);
    review.usable = true;
    review.document = std::move(document);
    review.torrent = std::move(torrent);
  } catch (const std::exception& error) {
    review.findings.add(Severity::Error, kDocumentTopic, std::string("cannot be read: ") + error.what());
    review.usable = false;
  }
  return review;
}

}  // namespace kestrin::publish
