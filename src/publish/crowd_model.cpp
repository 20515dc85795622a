#include "publish/crowd_model.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrin::publish {
namespace {

constexpr std::string_view kFit =
    "lab/model.py over the engine's flash crowds of 2026-12-16 (10 to 50 players, "
    "docs/launch-day-model.md, \"Fitted to the lab\")";

// Fitted by lab/model.py; a new fit changes these rows.
constexpr ModelCoefficient coefficients[] = {
    {"r0", 6.1, "start-up every player has before its uplink carries (s)", kFit},
    {"g", 1.42, "ramp generations per log2(N), each one piece at a player's upload", kFit},
    {"eta", 0.951, "share of their upload the players' links carry in the steady state", kFit},
    {"r50", 1.005, "median completion over the bulk time", kFit},
    {"r90", 1.129, "90th percentile over the bulk time", kFit},
    {"u", 0.937, "share of its rate the publisher's links carry while anyone downloads", kFit},
};

double coefficient(std::string_view name) {
  for (const ModelCoefficient& c : coefficients) {
    if (c.name == name) return c.value;
  }
  return 0;  // every name asked for is in the table
}

}  // namespace

std::span<const ModelCoefficient> modelCoefficients() { return coefficients; }

CrowdForecast forecast(const Crowd& c) {
  const double r0 = coefficient("r0"), g = coefficient("g"), eta = coefficient("eta");
  const double r50 = coefficient("r50"), r90 = coefficient("r90"), u = coefficient("u");
  const double bits = c.sizeBytes * 8;
  const double publisher = c.webSeedBps + c.seedersBps;
  CrowdForecast f{};
  f.tStar = std::max(bits / c.downBps, c.players * bits / (publisher + c.players * c.upBps));
  f.ramp = r0 + g * std::log2(std::max(c.players, 2.0)) * c.pieceBytes * 8 / c.upBps;
  const double bulk =
      std::max(bits / c.downBps, f.ramp + c.players * bits / (publisher + eta * c.players * c.upBps));
  f.p50 = r50 * bulk;
  f.p90 = r90 * bulk;
  const double total = c.players * c.sizeBytes;
  f.publisherShare = std::min(total, u * publisher / 8 * f.p90) / total;
  return f;
}

}  // namespace kestrin::publish
