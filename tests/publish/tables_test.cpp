// The tables that lab measurements fill: each row must be one the program can use, and
// the model must give the figures docs/launch-day-model.md prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/download_policy_table.h"
#include "engine/session_settings_table.h"
#include "publish/crowd_model.h"
#include "publish/piece_size.h"
#include "publish/recommended_document.h"
#include "publish/seeder_defaults.h"
#include "publish/setting_costs.h"

namespace kestrin::publish {
namespace {

bool knownKey(const std::string& dotted) {
  const auto dot = dotted.find('.');
  const std::string group = dotted.substr(0, dot), key = dotted.substr(dot + 1);
  if (group == "settings") {
    const auto rows = sessionSettingsTable();
    return std::any_of(rows.begin(), rows.end(), [&](const SettingRow& r) { return r.key == key; });
  }
  const auto rows = downloadPolicyTable();
  return group == "config" && std::any_of(rows.begin(), rows.end(), [&](const PolicyRow& r) { return r.key == key; });
}

TEST(PublishTables, PieceSizesRiseWithTheInstallerAndArePowersOfTwo) {
  std::uint64_t lastSize = 0;
  int lastPiece = 0;
  for (const PieceSizeRow& row : pieceSizeTable()) {
    EXPECT_GT(row.upToBytes, lastSize);
    EXPECT_GE(row.pieceBytes, lastPiece);
    EXPECT_GE(row.pieceBytes, 16 * 1024);
    EXPECT_LE(row.pieceBytes, 16 * 1024 * 1024);
    EXPECT_EQ(row.pieceBytes & (row.pieceBytes - 1), 0);
    EXPECT_FALSE(row.figure.empty());
    EXPECT_FALSE(row.source.empty());
    lastSize = row.upToBytes;
    lastPiece = row.pieceBytes;
  }
  constexpr std::uint64_t MiB = 1024 * 1024;
  EXPECT_EQ(pieceSizeFor(1), 64 * 1024);
  EXPECT_EQ(pieceSizeFor(128 * MiB), 64 * 1024);
  EXPECT_EQ(pieceSizeFor(128 * MiB + 1), 128 * 1024);
  EXPECT_EQ(pieceSizeFor(4096 * MiB), 4096 * 1024);
  EXPECT_EQ(pieceSizeFor(UINT64_MAX), 16384 * 1024);
}

TEST(PublishTables, TheModelGivesTheFiguresOfItsPage) {
  // docs/launch-day-model.md, "1 000 and 100 000 players": 40/8 Mbit/s lines, web seed 20
  // Mbit/s, seeders 40, 256 KiB pieces.
  struct Row {
    double players, mib, tStar, ramp, p50, p90, share;
  };
  const Row rows[] = {{1000, 64, 67, 10, 80, 90, 0.0094},
                      {1000, 4096, 4263, 10, 4512, 5066, 0.0083},
                      {100000, 64, 67, 12, 83, 93, 0.0001},
                      {100000, 4096, 4295, 12, 4549, 5108, 0.0001}};
  for (const Row& r : rows) {
    Crowd crowd;
    crowd.players = r.players;
    crowd.sizeBytes = r.mib * 1024 * 1024;
    crowd.pieceBytes = 256 * 1024;
    const CrowdForecast f = forecast(crowd);
    SCOPED_TRACE(std::to_string(r.players) + " players, " + std::to_string(r.mib) + " MiB");
    EXPECT_EQ(std::lround(f.tStar), r.tStar);
    EXPECT_EQ(std::lround(f.ramp), r.ramp);
    // The page prints the coefficients to three places: the times agree to 0.2 %.
    EXPECT_NEAR(f.p50, r.p50, 0.002 * r.p50 + 0.5);
    EXPECT_NEAR(f.p90, r.p90, 0.002 * r.p90 + 0.5);
    EXPECT_NEAR(f.publisherShare, r.share, 0.00005);
  }
  EXPECT_EQ(modelCoefficients().size(), 6u);
}

TEST(PublishTables, EveryCostAndRecommendationNamesAKeyTheDownloaderKnows) {
  for (const SettingCost& cost : settingCosts()) {
    EXPECT_TRUE(knownKey(std::string(cost.key))) << cost.key;
    EXPECT_FALSE(cost.figure.empty());
    EXPECT_FALSE(cost.source.empty());
  }
  const DocumentOverrides& recommended = recommendedOverrides();
  EXPECT_FALSE(recommended.settings.empty());
  for (const auto& [key, value] : recommended.settings) EXPECT_TRUE(knownKey("settings." + key)) << key;
  for (const auto& [key, value] : recommended.config) EXPECT_TRUE(knownKey("config." + key)) << key;
}

TEST(PublishTables, TheSeedersDefaultsAreValuesItsOptionsTake) {
  const SeederSettings defaults = seederDefaults();
  EXPECT_GT(defaults.pieceQuota, 0);
  EXPECT_TRUE(defaults.unchokeSlots > 0 || defaults.unchokeSlots == -1);
  for (const SeederDefaultRow& row : seederDefaultTable()) {
    EXPECT_FALSE(row.figure.empty()) << row.setting;
    EXPECT_FALSE(row.source.empty()) << row.setting;
  }
  SeedChoker choker{};
  EXPECT_TRUE(chokerByName(chokerName(defaults.choker), choker));
  EXPECT_EQ(choker, defaults.choker);
  EXPECT_FALSE(chokerByName("fastest", choker));
}

}  // namespace
}  // namespace kestrin::publish
