// The configuration document: hexadecimal decoding, typed reads, parsing, the settings
// table and how the settings are written into libtorrent's settings_pack.
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <libtorrent/settings_pack.hpp>

#include "engine/config_document.h"
#include "engine/session_settings_table.h"
#include "json_tree.h"

namespace kestrin {
namespace {

using sp = lt::settings_pack;

// A document holding only a torrent, plus the given members of "configuration".
std::string documentWith(const std::string& members, const std::string& torrentHex = "6465") {
  // Members go in as raw JSON text without a trailing comma, because the comma before "torrent" is
  // added here and only when there are members. An empty string gives
  // {"configuration":{"torrent":"6465"}}, the smallest document these tests expect parse to
  // accept.
  return R"({"configuration":{)" + members + (members.empty() ? "" : ",") +
         R"("torrent":")" + torrentHex + R"("}})";
}

TEST(DecodeHex, DecodesPairsHighNibbleFirst) {
  struct Case { std::string text; bool ok; std::string bytes; };
  // "0a" must give the byte 0x0a and not 0xa0, which fixes the order of the two digits. The
  // expected bytes of "ff00" are built with an explicit length, since the zero byte would
  // otherwise end the string early.
  const Case cases[] = {
      {"", true, ""},
      {"0a", true, std::string(1, '\x0a')},
      {"ff00", true, std::string("\xff\x00", 2)},
      {"64353a68656c6c6f", true, "d5:hello"},
      {"abc", false, "untouched"},
  };
  for (const Case& c : cases) {
    // The starting text shows whether decodeHex wrote to its output. Empty input succeeds and
    // replaces it with nothing, while the odd-length "abc" fails and must leave it as it was.
    std::string bytes = "untouched";
    EXPECT_EQ(decodeHex(c.text, bytes), c.ok) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
}

// An upper-case digit does not make the call fail: "0A" still returns true and gives one byte, but
// a different one from "0a". Only the difference is checked, not the byte's value.
TEST(DecodeHex, UpperCaseDigitsAreNotHexDigits) {
  std::string lower, upper;
  ASSERT_TRUE(decodeHex("0a", lower));
  ASSERT_TRUE(decodeHex("0A", upper));
  ASSERT_EQ(upper.size(), 1u);
  EXPECT_NE(upper, lower);
}

// One row per typed read: the JSON value of "a", the fallback, the expected result.
// The fallback's type selects the read (std::uint16_t: a port).
using Typed = std::variant<std::int32_t, bool, float, std::string, std::uint16_t>;
// The fallback and the expected value must hold the same alternative of the variant, because two
// variants are equal only when both the alternative and the value match.
struct ReadCase {
  const char* json;
  Typed fallback;
  Typed expected;
};

TEST(ReadValue, ReadsEachTypeFromTheWholeText) {
  using I = std::int32_t;
  using P = std::uint16_t;
  // A number counts only if the whole text is one and it fits the type. "50x" and " 50" fall back,
  // and so do 2147483648, one past the largest std::int32_t, 70000 for a port and 1e50 for a
  // float. An empty string falls back for a number but is a real value for a string read, and an
  // object or array falls back for either.
  const ReadCase cases[] = {
      {R"({"a":50})", I{200}, I{50}},
      {R"({"a":"50"})", I{200}, I{50}},
      {R"({"a":-7})", I{200}, I{-7}},
      {R"({"a":"50x"})", I{200}, I{200}},
      {R"({"a":50.5})", I{200}, I{200}},
      {R"({"a":" 50"})", I{200}, I{200}},
      {R"({"a":""})", I{200}, I{200}},
      {R"({"a":2147483648})", I{200}, I{200}},
      {R"({"a":{"b":1}})", I{200}, I{200}},
      {R"({"b":1})", I{200}, I{200}},
      {R"({"a":true})", false, true},
      {R"({"a":"true"})", false, true},
      {R"({"a":1})", false, true},
      {R"({"a":"yes"})", false, false},
      {R"({"a":"TRUE"})", false, false},
      {R"({"a":false})", true, false},
      {R"({"a":0})", true, false},
      {R"({"a":2})", true, true},
      {R"({"a":0.25})", 1.0f, 0.25f},
      {R"({"a":"1.1"})", 0.0f, 1.1f},
      {R"({"a":"0.5x"})", 2.0f, 2.0f},
      {R"({"a":1e50})", 2.0f, 2.0f},
      {R"({"a":"x\"y\u00e9"})", std::string("d"), std::string("x\"y\xc3\xa9")},
      {R"({"a":12})", std::string("d"), std::string("12")},
      {R"({"a":""})", std::string("d"), std::string("")},
      {R"({"a":[1]})", std::string("d"), std::string("d")},
      {R"({"a":8080})", P{80}, P{8080}},
      {R"({"a":"65535"})", P{80}, P{65535}},
      {R"({"a":0})", P{80}, P{0}},
      {R"({"a":70000})", P{80}, P{80}},
      {R"({"a":-1})", P{80}, P{80}},
  };
  for (const ReadCase& c : cases) {
    const auto tree = jsonTree(c.json);
    // The visit turns the alternative held at run time into a static type, so each row calls
    // readValue with its own type of fallback. The result goes back into the variant, which lets
    // one comparison serve all five types.
    const Typed got = std::visit([&](const auto& fallback) -> Typed {
      return readValue(tree, "a", fallback);
    }, c.fallback);
    // The printed index tells apart rows with the same JSON: 0 is std::int32_t, 1 bool, 2 float, 3
    // std::string and 4 std::uint16_t.
    EXPECT_EQ(got, c.expected) << c.json << " (type " << c.fallback.index() << ")";
  }
}

TEST(ReadValue, FollowsDottedPaths) {
  const auto tree = jsonTree(R"({"configuration":{"settings":{"num_want":"9"}}})");
  // Each dot goes one object deeper, and names are matched by case. The first path finds "9" and
  // reads it as the number 9; the second stops at "Settings", which is not there, and gives the
  // fallback 200.
  EXPECT_EQ(readValue(tree, "configuration.settings.num_want", std::int32_t{200}), 9);
  EXPECT_EQ(readValue(tree, "configuration.Settings.num_want", std::int32_t{200}), 200);
}

// The document's defaults, as the content server's format defines them.
const std::map<std::string, std::string> documentDefaults = {
    {"user_agent", "kestrin_downloader1.0.0"},
    {"tracker_completion_timeout", "60"},
    {"tracker_receive_timeout", "40"},
    {"stop_tracker_timeout", "5"},
    {"tracker_maximum_response_length", "1048576"},
    {"piece_timeout", "20"},
    {"request_timeout", "50"},
    {"request_queue_time", "3"},
    {"max_allowed_in_request_queue", "250"},
    {"max_out_request_queue", "200"},
    {"whole_pieces_threshold", "20"},
    {"peer_timeout", "120"},
    {"urlseed_timeout", "20"},
    {"urlseed_pipeline_size", "5"},
    {"urlseed_wait_retry", "30"},
    {"file_pool_size", "40"},
    {"allow_multiple_connections_per_ip", "true"},
    {"max_failcount", "3"},
    {"min_reconnect_time", "60"},
    {"peer_connect_timeout", "7"},
    {"ignore_limits_on_local_network", "false"},
    {"connection_speed", "10"},
    {"send_redundant_have", "false"},
    {"lazy_bitfields", "true"},
    {"inactivity_timeout", "600"},
    {"unchoke_interval", "15"},
    {"optimistic_unchoke_interval", "30"},
    {"num_want", "200"},
    {"initial_picker_threshold", "4"},
    {"allowed_fast_set_size", "10"},
    {"max_queued_disk_bytes", "262144"},
    {"handshake_timeout", "10"},
    {"use_dht_as_fallback", "false"},
    {"free_torrent_hashes", "true"},
    {"upnp_ignore_nonrouters", "false"},
    {"send_buffer_watermark", "102400"},
    {"auto_upload_slots", "true"},
    {"auto_upload_slots_rate_based", "true"},
    {"use_parole_mode", "true"},
    {"cache_size", "1024"},
    {"cache_buffer_chunk_size", "16"},
    {"cache_expiry", "60"},
    {"use_read_cache", "true"},
    {"disk_io_write_mode", "0"},
    {"disk_io_read_mode", "0"},
    {"coalesce_reads", "false"},
    {"coalesce_writes", "false"},
    {"peer_turnover", "0.01"},
    {"peer_turnover_cutoff", "1.1"},
    {"close_redundant_connections", "true"},
    {"auto_scrape_interval", "1800"},
    {"auto_scrape_min_interval", "300"},
    {"max_peerlist_size", "4000"},
    {"max_paused_peerlist_size", "4000"},
    {"min_announce_interval", "300"},
    {"prioritize_partial_pieces", "false"},
    {"auto_manage_startup", "120"},
    {"rate_limit_ip_overhead", "true"},
    {"announce_to_all_trackers", "false"},
    {"announce_to_all_tiers", "false"},
    {"prefer_udp_trackers", "true"},
    {"strict_super_seeding", "false"},
    {"seeding_piece_quota", "3"},
    {"max_sparse_regions", "0"},
    {"lock_disk_cache", "true"},
    {"max_rejects", "50"},
    {"recv_socket_buffer_size", "0"},
    {"send_socket_buffer_size", "0"},
    {"optimize_hashing_for_speed", "true"},
    {"file_checks_delay_per_block", "0"},
    {"disk_cache_algorithm", "1"},
    {"read_cache_line_size", "16"},
    {"write_cache_line_size", "32"},
    {"optimistic_disk_retry", "600"},
    {"allow_reordered_disk_operations", "true"},
    {"max_suggest_pieces", "10"},
    {"drop_skipped_requests", "false"},
    {"low_prio_disk", "true"},
    {"local_service_announce_interval", "300"},
    {"udp_tracker_token_expiry", "60"},
    {"report_true_downloaded", "false"},
    {"strict_end_game_mode", "true"},
    {"broadcast_lsd", "false"},
};

// Settings are compared as text so that one map can list defaults of every type. boolalpha prints
// true instead of 1, and the stream's default six digits print the float 1.1f as "1.1", hiding its
// rounding error.
std::string text(const SettingValue& value) {
  return std::visit([](const auto& v) {
    std::ostringstream out;
    out << std::boolalpha << v;
    return out.str();
  }, value);
}

TEST(SessionSettingsTable, HoldsTheDocumentSettingsWithTheirDefaults) {
  const auto table = sessionSettingsTable();
  // The count closes the check. With 83 rows, no key twice and each key found among the map's 83
  // entries, neither side can hold a setting that the other lacks. A new setting therefore needs a
  // row, a map entry and a new count.
  ASSERT_EQ(table.size(), 83u);
  std::set<std::string_view> keys;
  for (const SettingRow& row : table) {
    SCOPED_TRACE(std::string(row.key));
    EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key";
    const auto expected = documentDefaults.find(std::string(row.key));
    ASSERT_NE(expected, documentDefaults.end());
    EXPECT_EQ(text(row.defaultValue), expected->second);
  }
}

TEST(SessionSettingsTable, MappedNamesExistInLibtorrentWithAFittingType) {
  for (const SettingRow& row : sessionSettingsTable()) {
    SCOPED_TRACE(std::string(row.key));
    // A row without a conversion has no libtorrent name to look up, so the loop must leave before
    // the lookup, which would fail for an empty name.
    if (row.conversion == SettingConversion::None) {
      EXPECT_TRUE(row.packName.empty());
      continue;
    }
    const int name = lt::setting_by_name({row.packName.data(), row.packName.size()});
    ASSERT_GE(name, 0);
    // libtorrent keeps a setting's type in the high bits of its number, so masking gives the
    // string, int or bool base without a table of types here.
    const int kind = name & sp::type_mask;
    switch (row.conversion) {
      case SettingConversion::Copy:
        // settings_pack holds only strings, ints and bools, so a float can never be copied as it
        // is. It has to go through Percent, which stores it in an int setting.
        EXPECT_FALSE(std::holds_alternative<float>(row.defaultValue));
        EXPECT_EQ(kind, std::holds_alternative<std::string>(row.defaultValue) ? sp::string_type_base
                        : std::holds_alternative<bool>(row.defaultValue)      ? sp::bool_type_base
                                                                              : sp::int_type_base);
        break;
      case SettingConversion::Percent:
        EXPECT_TRUE(std::holds_alternative<float>(row.defaultValue));
        EXPECT_EQ(kind, sp::int_type_base);
        break;
      case SettingConversion::Choker:
        // The document has a bool where libtorrent has an int that names an algorithm, so the
        // types differ on purpose: true selects the rate-based choker and false the fixed-slots
        // one.
        EXPECT_TRUE(std::holds_alternative<bool>(row.defaultValue));
        EXPECT_EQ(kind, sp::int_type_base);
        break;
      case SettingConversion::None:
        break;
    }
  }
}

TEST(ConfigDocumentParse, OnlyATorrentGivesEveryDefault) {
  ConfigDocument document;
  // The hex decodes to "d5:hello", which is not a complete bencoded dictionary, yet parse must
  // accept it. Parsing the document only decodes the torrent; it does not check that the bytes
  // form one.
  ASSERT_TRUE(document.parse(documentWith("", "64353a68656c6c6f")));
  EXPECT_EQ(document.torrentBytes, "d5:hello");
  EXPECT_EQ(document.policy, DownloadPolicy{});
  for (const auto& [key, expected] : documentDefaults) {
    const SettingValue* value = document.setting(key);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_EQ(text(*value), expected) << key;
  }
}

TEST(ConfigDocumentParse, ReadsSettingsAndPolicy) {
  ConfigDocument document;
  // The values mix quoted and bare forms on purpose: "0.2" and "1000" arrive as strings and 1
  // stands for true. The last member has no comma after it, since documentWith adds one.
  ASSERT_TRUE(document.parse(documentWith(
      R"("settings":{"num_want":50,"user_agent":"agent/2","peer_turnover":"0.2","lazy_bitfields":false},)"
      R"("config":{"upRate":"1000","reportHost":"r.example","reportPort":8080,"reportNotFinish":1})")));
  EXPECT_EQ(*document.setting("num_want"), SettingValue(std::int32_t{50}));
  EXPECT_EQ(*document.setting("user_agent"), SettingValue(std::string("agent/2")));
  EXPECT_EQ(*document.setting("peer_turnover"), SettingValue(0.2f));
  EXPECT_EQ(*document.setting("lazy_bitfields"), SettingValue(false));
  EXPECT_EQ(document.policy.upRate, 1000);
  EXPECT_EQ(document.policy.reportHost, "r.example");
  EXPECT_EQ(document.policy.reportPort, 8080);
  EXPECT_TRUE(document.policy.reportNotFinish);
}

TEST(ConfigDocumentParse, RejectsUnusableText) {
  // The brackets are balanced, so the text is well formed and only its depth is unusual. An array
  // holds no torrent either; what this row adds is that parse returns false rather than exhausting
  // the stack on 100000 levels.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The cut-off row keeps 40 characters, which ends the text just after the key "num_want" and
  // before its colon. The torrent rows differ in cause: no member, no bytes, half a byte, and a
  // value that is not text.
  const struct { const char* name; std::string text; } cases[] = {
      {"empty", ""},
      {"not JSON", "<html>busy</html>"},
      {"cut off", documentWith(R"("settings":{"num_want":50})").substr(0, 40)},
      {"no torrent", R"({"configuration":{"settings":{}}})"},
      {"empty torrent", documentWith("", "")},
      {"odd-length torrent", documentWith("", "abc")},
      {"torrent is an object", R"({"configuration":{"torrent":{"a":"6465"}}})"},
      {"nested too deep", deep},
  };
  for (const auto& c : cases) {
    ConfigDocument document;
    EXPECT_FALSE(document.parse(c.text)) << c.name;
  }
}

TEST(ConfigDocumentParse, IgnoresMembersItDoesNotKnow) {
  ConfigDocument plain, extra;
  ASSERT_TRUE(plain.parse(documentWith(R"("settings":{"num_want":7})")));
  // Unknown members are placed at each level: beside "configuration", inside it, inside "settings"
  // and after it. The comparison with the plain document then shows that none of them changes the
  // policy, the torrent or a setting in the table.
  ASSERT_TRUE(extra.parse(R"({"x":1,"configuration":{"settings":{"num_want":7,"bogus":3},)"
                          R"("Config":{"upRate":5},"more":[1,2],"torrent":"6465"},"tail":{}})"));
  EXPECT_EQ(extra.policy, plain.policy);
  EXPECT_EQ(extra.policy.upRate, 102400);  // "Config" is not "config"
  EXPECT_EQ(extra.torrentBytes, plain.torrentBytes);
  for (const SettingRow& row : sessionSettingsTable()) {
    EXPECT_EQ(*extra.setting(row.key), *plain.setting(row.key)) << row.key;
  }
}

TEST(ConfigDocumentApply, WritesMappedSettingsConvertedForLibtorrent) {
  ConfigDocument document;
  ASSERT_TRUE(document.parse(documentWith(
      R"("settings":{"num_want":50,"peer_turnover":0.5,"auto_upload_slots_rate_based":false,)"
      R"("cache_size":9,"send_redundant_have":true})")));
  sp pack;
  // The pack starts empty, so whatever it holds afterwards came from applyTo. The user agent and
  // the connections-per-IP flag are not in this document, which shows that defaults are written as
  // well as the values given.
  document.applyTo(pack);
  EXPECT_EQ(pack.get_str(sp::user_agent), "kestrin_downloader1.0.0");
  EXPECT_EQ(pack.get_int(sp::num_want), 50);
  // Fractions become whole percentages: 0.5 is stored as 50, and the default cutoff of 1.1 as 110.
  EXPECT_EQ(pack.get_int(sp::peer_turnover), 50);
  EXPECT_EQ(pack.get_int(sp::peer_turnover_cutoff), 110);
  EXPECT_EQ(pack.get_int(sp::choking_algorithm), sp::fixed_slots_choker);
  EXPECT_TRUE(pack.get_bool(sp::send_redundant_have));
  EXPECT_TRUE(pack.get_bool(sp::allow_multiple_connections_per_ip));
  EXPECT_FALSE(pack.has_val(sp::cache_size));  // no counterpart in libtorrent 2.0

  ConfigDocument defaults;
  ASSERT_TRUE(defaults.parse(documentWith("")));
  sp defaultPack;
  defaults.applyTo(defaultPack);
  // The default 0.01 must become 1. As a float it lies slightly below 0.01, so multiplying in
  // double precision and cutting off the fraction would give 0 instead.
  EXPECT_EQ(defaultPack.get_int(sp::peer_turnover), 1);
  EXPECT_EQ(defaultPack.get_int(sp::choking_algorithm), sp::rate_based_choker);
}

}  // namespace
}  // namespace kestrin
