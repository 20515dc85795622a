// make: the document it writes is read back by the downloader's own parser with the
// recommended values, the overrides and the torrent it wrote; what it refuses, it does
// not write.
#include <gtest/gtest.h>

#include <sstream>
#include <variant>

#include <libtorrent/hex.hpp>
#include <libtorrent/torrent_info.hpp>

#include "engine/config_document.h"
#include "publish/commands.h"
#include "publish_fixture.h"

namespace kestrin::publish {
namespace {

struct Ran {
  int code;
  std::string out, err;
};

Ran make(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int code = runMakeCommand(args, out, err);
  return {code, out.str(), err.str()};
}

template <typename T>
T setting(const ConfigDocument& document, const char* key) {
  const SettingValue* value = document.setting(key);
  EXPECT_NE(value, nullptr) << key;
  return value != nullptr ? std::get<T>(*value) : T{};
}

TEST(MakeCommand, WritesWhatTheDownloadersParserReads) {
  ScratchFolder scratch;
  const auto installer = scratch.path() / "arvik_setup.exe";
  ASSERT_TRUE(tools::writePayload(installer, 300 * 1024));
  const auto out = scratch.path() / "site";
  const Ran ran = make({installer.string(), "--tracker", "http://198.18.0.2:6969/announce", "--tracker",
                        "udp://198.18.0.2:6969", "--web-seed", "http://198.18.0.2:8082/files/arvik_setup.exe",
                        "--out", out.string(), "--set", "config.seedingDuration=30", "--set",
                        "settings.num_want=50", "--players", "50", "--line", "10/2"});
  ASSERT_EQ(ran.code, 0) << ran.err;

  ConfigDocument document;
  ASSERT_TRUE(document.parse(fileBytes(out / "games/arvik/seed/arvik.php")));
  // The recommended values, the overrides, the defaults for the rest.
  EXPECT_EQ(setting<std::int32_t>(document, "min_reconnect_time"), 10);
  EXPECT_FALSE(setting<bool>(document, "rate_limit_ip_overhead"));
  EXPECT_FALSE(setting<bool>(document, "auto_upload_slots_rate_based"));
  EXPECT_EQ(setting<std::int32_t>(document, "num_want"), 50);
  EXPECT_EQ(setting<std::string>(document, "user_agent"), "kestrin_downloader1.0.0");
  EXPECT_EQ(document.policy.upRate, 0);
  EXPECT_EQ(document.policy.seedingDuration, 30);
  // The torrent it carries is the one written beside it, v1, in the table's pieces.
  const std::string torrent = fileBytes(out / "arvik_setup.exe.torrent");
  EXPECT_EQ(document.torrentBytes, torrent);
  const lt::torrent_info info(torrent, lt::from_span);
  EXPECT_TRUE(info.info_hashes().has_v1());
  EXPECT_FALSE(info.info_hashes().has_v2());
  EXPECT_EQ(info.piece_length(), 64 * 1024);
  ASSERT_EQ(info.trackers().size(), 2u);
  EXPECT_EQ(info.trackers()[0].tier, 0);
  EXPECT_EQ(info.trackers()[1].tier, 1);
  ASSERT_EQ(info.web_seeds().size(), 1u);
  EXPECT_EQ(fileBytes(out / "info-hash"), lt::aux::to_hex(info.info_hashes().v1) + "\n");
  // The summary names the crowd's figures.
  EXPECT_NE(ran.out.find("crowd:     50 players on 10/2 Mbit/s lines"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("T* "), std::string::npos);
  EXPECT_NE(ran.out.find("note:      config.seedingDuration"), std::string::npos) << ran.out;
}

TEST(MakeCommand, SaysWhatTheDocumentsUpRateCosts) {
  ScratchFolder scratch;
  const auto installer = scratch.path() / "setup.exe";
  ASSERT_TRUE(tools::writePayload(installer, 64 * 1024));
  const Ran ran = make({installer.string(), "--web-seed", "http://198.18.0.2/setup.exe", "--out",
                        (scratch.path() / "out").string(), "--set", "config.upRate=102400", "--piece-size", "16"});
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_NE(ran.out.find("players' upload held to upRate 102400"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("with upRate 0 instead:"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("16 KiB (--piece-size)"), std::string::npos) << ran.out;
}

TEST(MakeCommand, RefusesWhatTheDownloaderWouldNotReadAndWritesNothing) {
  ScratchFolder scratch;
  const auto installer = scratch.path() / "setup.exe";
  ASSERT_TRUE(tools::writePayload(installer, 64 * 1024));
  const auto out = scratch.path() / "out";
  const struct {
    std::vector<std::string> extra;
    const char* says;
  } cases[] = {
      {{"--set", "settings.num_want=50x"}, "is not a whole number"},
      {{"--set", "settings.num_wnat=50"}, "the downloader knows no such key"},
      {{"--set", "upRate=0"}, "give settings.KEY=VALUE"},
      {{"--piece-size", "48"}, "a power of two"},
      {{"--tracker", "ftp://198.18.0.2/announce"}, "an http, https or udp URL"},
      {{"--line", "40"}, "--line DOWN/UP"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {installer.string(), "--web-seed", "http://198.18.0.2/setup.exe", "--out",
                                     out.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Ran ran = make(args);
    EXPECT_EQ(ran.code, kExitTrouble) << c.says;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.says;
  }
  const Ran missing = make({(scratch.path() / "nothing.exe").string(), "--web-seed", "http://x/", "--out", out.string()});
  EXPECT_EQ(missing.code, kExitTrouble);
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace kestrin::publish
