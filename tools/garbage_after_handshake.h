#pragma once
// A peer extension for a test seeder that turns it hostile: once a connecting peer has
// finished the handshake and says it is interested, the seeder sends a burst of random
// bytes through the connection. They pass through the connection's own encryption, so on
// an RC4 connection the far side decrypts them into nonsense: a message length far beyond
// any limit, then noise.
#include <atomic>
#include <memory>

#include <libtorrent/extensions.hpp>

namespace kestrin::tools {

struct GarbageCounts {
  std::atomic<int> sent{0};          // connections that got the burst
  std::atomic<int> disconnected{0};  // of those, connections closed since
};

// The session extension; counts go to `counts`.
std::shared_ptr<lt::plugin> garbageAfterHandshakePlugin(std::shared_ptr<GarbageCounts> counts);

}  // namespace kestrin::tools
