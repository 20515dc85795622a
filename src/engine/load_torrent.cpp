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
    if (error) return kEngineBadDocument;
    info = std::move(loaded);
    return kEngineOk;
  } catch (const std::bad_alloc&) {
    return kEngineOutOfMemory;
  } catch (...) {
    return kEngineBadDocument;
  }
}

}  // namespace kestrin
