/*
 * Parses bencoded bytes into a fresh torrent_info and turns a failure, whether reported or thrown,
 * into an EngineResult.
 */
#include "engine/load_torrent.h"

#include <new>
#include <utility>

#include <libtorrent/error_code.hpp>

namespace kestrin {

EngineResult loadTorrent(std::string_view bytes, std::shared_ptr<lt::torrent_info>& info) {
  try {
    lt::error_code error;
    auto loaded = std::make_shared<lt::torrent_info>(
        lt::span<const char>(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())), error,
        lt::from_span);
    if (error) return EngineResult::BadDocument;
    info = std::move(loaded);
    return EngineResult::Ok;
  } catch (const std::bad_alloc&) {
    // Must precede the catch-all, which would otherwise report exhausted memory as a bad document.
    return EngineResult::OutOfMemory;
  } catch (...) {
    return EngineResult::BadDocument;
  }
}

}  // namespace kestrin
