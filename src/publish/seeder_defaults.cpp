#include "publish/seeder_defaults.h"

#include <charconv>
#include <string>

namespace kestrin::publish {
namespace {

constexpr std::string_view kSmallCrowds =
    "lab/README.md, \"The publisher's seeders\" (lab/run with kestrin-publish seed, "
    "2026-12-17; provisional: small crowds on a shared machine)";

// A new measurement changes its row.
constexpr SeederDefaultRow table[] = {
    {"--choker", "round_robin", "libtorrent's default; measured against anti_leech and fastest_upload",
     kSmallCrowds},
    {"--piece-quota", "20", "libtorrent's default; measured against 3 (the document's)", kSmallCrowds},
    {"--unchoke-slots", "8", "libtorrent's default; measured against 16 and unlimited", kSmallCrowds},
    {"--super-seeding", "off",
     "50 players on 10/2 Mbit/s lines, 32 MiB: super-seeding seeders p50 1.24 T* against "
     "1.20, p90 1.37 against 1.31 (publisher share 0.158 against 0.205)",
     "lab/README.md, \"The target crowd: 50 players\" (lab/run, 2026-12-16)"},
};

std::string_view value(std::string_view setting) {
  for (const SeederDefaultRow& row : table) {
    if (row.setting == setting) return row.value;
  }
  return {};
}

int number(std::string_view text) {
  int n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

}  // namespace

std::span<const SeederDefaultRow> seederDefaultTable() { return table; }

SeederSettings seederDefaults() {
  SeederSettings settings{};
  chokerByName(value("--choker"), settings.choker);
  settings.pieceQuota = number(value("--piece-quota"));
  const std::string_view slots = value("--unchoke-slots");
  settings.unchokeSlots = slots == "unlimited" ? -1 : number(slots);
  settings.superSeeding = value("--super-seeding") == "on";
  return settings;
}

bool chokerByName(std::string_view name, SeedChoker& choker) {
  if (name == "round_robin") choker = SeedChoker::RoundRobin;
  else if (name == "fastest_upload") choker = SeedChoker::FastestUpload;
  else if (name == "anti_leech") choker = SeedChoker::AntiLeech;
  else return false;
  return true;
}

std::string_view chokerName(SeedChoker choker) {
  switch (choker) {
    case SeedChoker::RoundRobin: return "round_robin";
    case SeedChoker::FastestUpload: return "fastest_upload";
    case SeedChoker::AntiLeech: return "anti_leech";
  }
  return "round_robin";
}

}  // namespace kestrin::publish
