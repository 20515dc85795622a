#include "publish/seeder_defaults.h"

#include <charconv>
#include <string>

namespace kestrin::publish {
namespace {

constexpr std::string_view kSmallCrowds =
    "lab/README.md, \"The publisher's seeders\" (lab/run with LAB_SEEDER_OPTIONS, 2026-12-16: "
    "10 players on 10/2 Mbit/s lines, 16 MiB, web seed and 2 seeders at 5 Mbit/s, upRate 0, "
    "two runs each; provisional: a small crowd on a shared machine at 100 % CPU)";

// A new measurement changes its row. Against libtorrent's defaults (p50 1.19 and 1.23 T*,
// p90 1.28 and 1.29 T*, publisher share 0.49 and 0.50) no choker, quota or slot count
// moved the crowd beyond the two runs' own spread; so those stay libtorrent's. Dialling
// out is the one a measurement took away from libtorrent's default (its row).
constexpr SeederDefaultRow table[] = {
    {"--choker", "round_robin",
     "anti_leech p50 1.23 and 1.23 T*, p90 1.28 and 1.29; fastest_upload p50 1.19 and 1.21, "
     "p90 1.26 and 1.31: within the default's spread",
     kSmallCrowds},
    {"--piece-quota", "20", "3 (the document's): p50 1.25 and 1.23 T*, p90 1.30 and 1.25: within the spread",
     kSmallCrowds},
    {"--unchoke-slots", "8", "unlimited: p50 1.27 and 1.21 T*, p90 1.33 and 1.25: within the spread",
     kSmallCrowds},
    {"--super-seeding", "off",
     "on: p50 1.55 and 1.54 T*, p90 1.60 and 1.62 (30 % slower) for a publisher share of 0.28 "
     "and 0.29 against 0.49 and 0.50; at 50 players on 32 MiB, p50 1.24 against 1.20 T*, "
     "share 0.158 against 0.205 (lab/README.md, \"The target crowd: 50 players\")",
     kSmallCrowds},
    {"--dial-out", "off",
     "on (libtorrent's default) against off, launch evening of 50, flash: p50 1.94-2.20 T* against "
     "1.65-1.84 (0.82-0.85 by round), p90 no verdict (0.99-1.02), the players' CPU 0.94-0.96, "
     "publisher share 0.97-1.00; clean crowd of 50: no verdict (p50 0.99-1.07, p90 0.99-1.00)",
     "lab/README.md, \"The publisher's seeders taking calls only\" (LAB_SEEDER_OPTIONS, 2027-01-05, "
     "three rounds each, order alternating, 15-core machine, load average under 0.35)"},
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
  settings.dialOut = value("--dial-out") == "on";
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
