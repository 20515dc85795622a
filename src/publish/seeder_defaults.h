#pragma once
// The publisher's seeder's settings for a launch-day crowd, each chosen by a lab
// measurement (or left at libtorrent's default until one chooses otherwise).
#include <span>
#include <string_view>

namespace kestrin::publish {

enum class SeedChoker { RoundRobin, FastestUpload, AntiLeech };

struct SeederSettings {
  SeedChoker choker;
  int pieceQuota;     // pieces a peer gets before the seeder turns to the next
  int unchokeSlots;   // peers served at once; -1: as many as connect
  bool superSeeding;  // each peer offered pieces no other peer was offered yet
  bool dialOut;       // dials the peers the tracker names; off: only takes their calls
};

struct SeederDefaultRow {
  std::string_view setting;  // the seed command's option
  std::string_view value;    // as the option takes it
  std::string_view figure;   // what the lab measured
  std::string_view source;
};

// One row per setting above.
std::span<const SeederDefaultRow> seederDefaultTable();

// The table's values.
SeederSettings seederDefaults();

// "round_robin", "fastest_upload", "anti_leech"; false for another name.
bool chokerByName(std::string_view name, SeedChoker& choker);
std::string_view chokerName(SeedChoker choker);

}  // namespace kestrin::publish
