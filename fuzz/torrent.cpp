// The torrent loading of the engine's init: the decoded bytes of the document's torrent
// go to loadTorrent; a loaded torrent's file list is then read as the engine reads it.
// Whatever the torrent says, every file path stays inside the destination: relative, and
// still inside once its ".." elements are resolved. (libtorrent 2.0.8 can leave one ".."
// as the last element, as in corpus/torrent/last_element_dotdot; the path then names a
// folder inside the destination or the destination itself, never a place outside.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "engine/load_torrent.h"

using namespace kestrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::shared_ptr<lt::torrent_info> info;
  const EngineResult result = loadTorrent({reinterpret_cast<const char*>(data), size}, info);
  if ((result == EngineResult::Ok) != (info != nullptr)) std::abort();
  if (!info) return 0;
  const lt::file_storage& files = info->files();
  std::int64_t total = 0;
  for (const lt::file_index_t file : files.file_range()) {
    total += files.file_size(file);
    const std::filesystem::path path = files.file_path(file);
    const std::filesystem::path resolved = path.lexically_normal();
    if (path.empty() || path.is_absolute() || (!resolved.empty() && *resolved.begin() == "..")) {
      std::abort();
    }
  }
  if (total != info->total_size()) std::abort();
  return 0;
}
