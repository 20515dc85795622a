// The resume data reading of the engine's start: the bytes of a ".fastresume" file are
// read into the parameters of the one torrent, whose loaded torrent stays in place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fixed_torrent.h"
#include "resume_reading.h"

using namespace kestrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lt::add_torrent_params base;
  base.ti = fixedTorrent();
  const lt::add_torrent_params params =
      resumeParams(base, "/tmp/destination", {reinterpret_cast<const char*>(data), static_cast<std::ptrdiff_t>(size)});
  if (params.ti != base.ti || params.save_path != "/tmp/destination") std::abort();
  if (!(params.flags & lt::torrent_flags::paused)) std::abort();
  return 0;
}
