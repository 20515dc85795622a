#pragma once
#include <cstdint>

namespace kestrin {

// Result of the engine's operations: Ok (0) for success, 1 to 7 for the failures below.
// The values are the codes traces, the lab's lines and the window's texts go by; the
// window turns each failure into its status-line text.
enum class EngineResult : std::int32_t {
  Ok = 0,
  ListenFailed = 1,      // no port from 10010 to 10100
  NetworkFailed = 2,     // HTTP library or host name
  ServerFailed = 3,      // no document from the server
  BadDocument = 4,       // not a usable document/torrent
  OutOfMemory = 5,
  ResumeSaveFailed = 6,
  ResumeReadFailed = 7,
};

// The code as a number, for trace lines and printed results.
constexpr int codeOf(EngineResult result) { return static_cast<int>(result); }

}  // namespace kestrin
