#pragma once
// The flash-crowd model of docs/launch-day-model.md (lab/model.py fits it to the lab's
// runs): what a crowd of players will wait and how much the publisher serves.
#include <span>
#include <string_view>

namespace kestrin::publish {

struct Crowd {
  double players = 1000;
  double sizeBytes = 0;
  double pieceBytes = 64 * 1024;
  double downBps = 40e6;      // a player's download line, bits/s
  double upBps = 8e6;         // a player's upload: its line, or the document's upRate where lower
  double webSeedBps = 20e6;   // the publisher's web seed
  double seedersBps = 40e6;   // the publisher's seeders, all together
};

struct CrowdForecast {
  double tStar;    // the capacity bound max(F/D, N F / (W + S + N U)), s
  double ramp;     // s until the players' uplinks carry the crowd
  double p50;      // s
  double p90;      // s
  double publisherShare;  // of N F
};

// One fitted coefficient, with the figure it comes from.
struct ModelCoefficient {
  std::string_view name;
  double value;
  std::string_view meaning;
  std::string_view source;
};

// r0, g, eta, r50, r90, u: one row each.
std::span<const ModelCoefficient> modelCoefficients();

CrowdForecast forecast(const Crowd& crowd);

}  // namespace kestrin::publish
