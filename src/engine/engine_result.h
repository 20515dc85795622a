#pragma once
#include <cstdint>

namespace kestrin {

// Result of the engine's operations: 0 for success, 1 to 7 for the failures below.
// The window turns each code into its status-line text.
using EngineResult = std::int32_t;

inline constexpr EngineResult kEngineOk = 0;
inline constexpr EngineResult kEngineListenFailed = 1;    // no port from 10010 to 10100
inline constexpr EngineResult kEngineNetworkFailed = 2;   // HTTP library or host name
inline constexpr EngineResult kEngineServerFailed = 3;    // no document from the server
inline constexpr EngineResult kEngineBadDocument = 4;     // not a usable document/torrent
inline constexpr EngineResult kEngineOutOfMemory = 5;
inline constexpr EngineResult kEngineResumeSaveFailed = 6;
inline constexpr EngineResult kEngineResumeReadFailed = 7;

}  // namespace kestrin
