#pragma once
// Whether the destination's volume has room for what is still missing.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/engine_api.h"

namespace kestrin {

struct FreeSpaceVerdict {
  enum Kind {
    NoFiles,    // the engine holds no torrent yet: nothing changes
    SizeError,  // the missing files add up to more than the torrent: nothing changes
    Short,      // Start is disabled, the status line names the size needed
    Room,       // Start is enabled
  };
  Kind kind = NoFiles;
  std::wstring statusText;
};

using FreeMegabytesQuery = std::function<std::uint32_t(const std::wstring& path)>;

// Sums the sizes of the torrent's files that do not exist under `destination` yet and
// compares the whole megabytes with the volume's free megabytes: exactly as many free
// megabytes as needed counts as short.
FreeSpaceVerdict decideFreeSpace(EngineApi& engine, const std::wstring& destination,
                                 const FreeMegabytesQuery& freeMegabytes);

}  // namespace kestrin
