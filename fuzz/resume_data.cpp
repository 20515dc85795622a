// The resume data reading of the engine's start: the bytes of a ".fastresume" file are
// read into the parameters of the one torrent. Whatever they hold, the loaded torrent,
// the folder and the paused flag stay, and no claim of pieces present or renamed file
// survives (the folder's content is checked against the torrent's hashes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/resume_params.h"
#include "fixed_torrent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lt::add_torrent_params base;
  base.ti = kestrin::fuzz::fixedTorrent();
  const lt::add_torrent_params params = kestrin::resumeParams(
      base, "/tmp/destination", {reinterpret_cast<const char*>(data), static_cast<std::ptrdiff_t>(size)});
  if (params.ti != base.ti || params.save_path != "/tmp/destination") std::abort();
  if (!(params.flags & lt::torrent_flags::paused)) std::abort();
  if (!params.have_pieces.empty() || (params.flags & lt::torrent_flags::seed_mode)) std::abort();
  if (!params.renamed_files.empty()) std::abort();
  return 0;
}
