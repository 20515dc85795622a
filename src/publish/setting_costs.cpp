#include "publish/setting_costs.h"

#include <variant>

#include "engine/config_document.h"

namespace kestrin::publish {
namespace {

bool settingIs(const ConfigDocument& d, std::string_view key, bool value) {
  const SettingValue* v = d.setting(key);
  const bool* b = v != nullptr ? std::get_if<bool>(v) : nullptr;
  return b != nullptr && *b == value;
}

std::int32_t settingInt(const ConfigDocument& d, std::string_view key) {
  const SettingValue* v = d.setting(key);
  const std::int32_t* n = v != nullptr ? std::get_if<std::int32_t>(v) : nullptr;
  return n != nullptr ? *n : 0;
}

constexpr std::string_view kRecommended = "docs/recommended-document.md";
constexpr std::string_view kChoker = "lab/README.md, \"The choker\" (lab/run, 20 players, 64 MiB, 2026-12-16)";
constexpr std::string_view kTradeoff = "docs/publisher-tradeoff.md (lab/run, 20 players, 64 MiB, 2026-12-16)";
constexpr std::string_view kTarget = "lab/README.md, \"The target crowd: 50 players\" (lab/run, 2026-12-16)";

// A later measurement changes its row, or adds one.
const SettingCost costs[] = {
    {"settings.rate_limit_ip_overhead",
     [](const ConfigDocument& d) { return settingIs(d, "rate_limit_ip_overhead", true) && d.policy.upRate > 0; },
     "true with upRate above 0",
     "players held near 30 Mbit/s: the ACKs of the download (about 3 %) count against the "
     "upload limit, so upRate 102400 holds a download near 3.7 MiB/s; 128 MiB from one seeder "
     "took 35.1 s against 5.9 s; on a fast line the player stalls for half a minute at a time",
     "docs/recommended-document.md (scripts/bench --quick); issue 24"},
    {"settings.auto_upload_slots_rate_based",
     [](const ConfigDocument& d) { return settingIs(d, "auto_upload_slots_rate_based", true); },
     "true (libtorrent's rate-based choker)",
     "the crowd takes about 30 % longer: p50 1.38 and 1.48 T* against 1.10 and 1.07 T* with "
     "fixed slots, p90 1.63 and 1.68 T* against 1.26 and 1.27 T*; publisher share 0.44 against 0.31",
     kChoker},
    {"settings.min_reconnect_time",
     [](const ConfigDocument& d) { return settingInt(d, "min_reconnect_time") > 10; },
     "above 10 s",
     "after Pause, Resume waits that long before the seeder is dialled again: with 60, 66.9 s "
     "from Resume to the installer against 13.1 s with 10 (16 MiB, bench/resume_after_pause.sh)",
     kRecommended},
    {"config.upRate", [](const ConfigDocument& d) { return d.policy.upRate > 0; }, "above 0",
     "players upload at most that much while they download: with 102400, p90 154.7 s against "
     "60.9 s with 0 (the line's rate), and the publisher serves 85 % of the bytes against 31 % "
     "(94-97 % in the issue's crowds)",
     "docs/publisher-tradeoff.md (lab/run, 20 players, 64 MiB, 2026-12-16); issue 24"},
    {"config.seedingDuration",
     [](const ConfigDocument& d) { return d.policy.seedingDuration > 0 && d.policy.upBackground > 0 && d.policy.upBackground <= 10240; },
     "above 0 with upBackground at 10 KiB/s or less",
     "each installer starts that much later, and the seeding adds little at the background "
     "rate: 50 players, 30 s at 10 KiB/s: p90 1.33 T* against 1.23 T* with the background "
     "upload unlimited",
     kTarget},
    {"config.seedingDuration", [](const ConfigDocument& d) { return d.policy.seedingDuration > 0; },
     "above 0",
     "each installer starts that much later; the players who stay serve the last ones: a "
     "minute with upRate 0 took p90 from 60.9 s to 55.5 s and the publisher share from 0.31 to "
     "0.28; with upRate 102400 from 154.7 s to 114.2 s and from 0.85 to 0.62",
     kTradeoff},
    {"config.webSeedRate", [](const ConfigDocument& d) { return d.policy.webSeedRate > 0; }, "above 0",
     "a player takes at most that much from the web seeds in all: at 250000 (2 Mbit/s) the web "
     "seed served 56 % of HTTP alone's bytes and the players waited 2.6 times as long "
     "(20 players, 32 MiB, 10/2 Mbit/s lines)",
     kTradeoff},
    {"settings.unchoke_interval", [](const ConfigDocument&) { return true; }, "any",
     "the lab measured no difference at 5 against 15: p50 1.17 and 1.19 T* against 1.20 and 1.19",
     kTarget},
    {"settings.whole_pieces_threshold", [](const ConfigDocument&) { return true; }, "any",
     "the lab measured no difference at 1 against 20: p50 1.21 and 1.18 T* against 1.20 and 1.19",
     kTarget},
    {"settings.max_queued_disk_bytes", [](const ConfigDocument&) { return true; }, "any",
     "1 MiB against 256 KiB showed no gain (scripts/bench, loopback)", kRecommended},
    {"settings.max_out_request_queue", [](const ConfigDocument&) { return true; }, "any",
     "500 against 200 showed no gain (scripts/bench, loopback)", kRecommended},
};

}  // namespace

std::span<const SettingCost> settingCosts() { return costs; }

const SettingCost* costOf(std::string_view key, const ConfigDocument& document) {
  for (const SettingCost& cost : costs) {
    if (cost.key == key && cost.applies(document)) return &cost;
  }
  return nullptr;
}

}  // namespace kestrin::publish
