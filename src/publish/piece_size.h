#pragma once
// The torrent's piece size for a launch-day crowd, by the installer's size.
#include <cstdint>
#include <span>
#include <string_view>

namespace kestrin::publish {

struct PieceSizeRow {
  std::uint64_t upToBytes;  // installers up to this size (inclusive) ...
  int pieceBytes;           // ... get pieces of this size
  std::string_view figure;  // the measurement or the model's figure behind it
  std::string_view source;  // where it was measured or worked out
};

// Rows by rising size; the last row takes every larger installer.
std::span<const PieceSizeRow> pieceSizeTable();

// The piece size the table gives an installer of `bytes`.
int pieceSizeFor(std::uint64_t bytes);

}  // namespace kestrin::publish
