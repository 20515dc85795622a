#include "publish/piece_size.h"

namespace kestrin::publish {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr int KiB = 1024;

// At a flash crowd nobody holds a piece, and a player passes on only whole, checked
// pieces: the first pieces spread in generations of one piece sent at a player's upload
// rate, so the crowd's uplinks idle for about r0 + g * log2(N) * P / U (the model's ramp).
// Small pieces shorten it; each piece also costs every peer a HAVE message and the
// document 40 hexadecimal digits, which every player fetches. Below 64 KiB the lab has
// measured nothing. Above 128 MiB the rows keep 1024 to 2048 pieces: the ramp's piece
// term g * log2(N) * P / U then stays under 1.4 % of the installer's time at a player's
// upload, F / U, for 1000 players (g = 1.42), and the torrent's hashes at 40 KiB or less.
// One row per measurement: a new figure changes its row.
constexpr PieceSizeRow table[] = {
    {128 * MiB, 64 * KiB,
     "32 MiB, 50 players on 10/2 Mbit/s lines, 3 rounds: 64 KiB pieces against 256 KiB "
     "brought p50 from 1.10-1.14 to 1.07-1.09 T*, p90 from 1.24-1.27 to 1.21-1.24 T*, "
     "at 13-19 % more CPU a player; at 100 players p50 1.17-1.19 to 1.11-1.12 T*, p90 "
     "1.31-1.34 to 1.27-1.30 T*, at 27-31 % more CPU a player",
     "lab/README.md, \"The kit's piece size in the lab\" (lab/run, 2027-01-04); docs/cpu-profile.md, "
     "\"From 10 to 100 players with the kit's 64 KiB pieces\" (2027-01-05)"},
    {256 * MiB, 128 * KiB, "model: 2048 pieces, piece term 0.7 % of F/U",
     "docs/launch-day-model.md (ramp r0 + g log2(N) P/U, g 1.42)"},
    {512 * MiB, 256 * KiB, "model: 2048 pieces, piece term 0.7 % of F/U",
     "docs/launch-day-model.md (ramp r0 + g log2(N) P/U, g 1.42)"},
    {1024 * MiB, 512 * KiB, "model: 2048 pieces, piece term 0.7 % of F/U",
     "docs/launch-day-model.md (ramp r0 + g log2(N) P/U, g 1.42)"},
    {2048 * MiB, 1024 * KiB, "model: 2048 pieces, piece term 0.7 % of F/U",
     "docs/launch-day-model.md (ramp r0 + g log2(N) P/U, g 1.42)"},
    {8192 * MiB, 4096 * KiB, "model: 2048 pieces at 8 GiB, piece term 0.7 % of F/U",
     "docs/launch-day-model.md (ramp r0 + g log2(N) P/U, g 1.42)"},
    {UINT64_MAX, 16384 * KiB, "largest piece size clients take; model: 2048 pieces at 32 GiB",
     "docs/launch-day-model.md (ramp r0 + g log2(N) P/U, g 1.42)"},
};

}  // namespace

std::span<const PieceSizeRow> pieceSizeTable() { return table; }

int pieceSizeFor(std::uint64_t bytes) {
  for (const PieceSizeRow& row : table) {
    if (bytes <= row.upToBytes) return row.pieceBytes;
  }
  return table[std::size(table) - 1].pieceBytes;
}

}  // namespace kestrin::publish
