#pragma once
// The one bounded wait of the tests and benchmarks: looks at a condition until it holds
// or the time is up. Header-only, so that a test binary needs nothing linked for it.
#include <chrono>
#include <functional>
#include <thread>

namespace kestrin::tools {

// True as soon as condition holds; false once timeout has passed without it. Between
// two looks, `between` runs (a window test processes its events there); by default the
// thread sleeps 20 ms.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                      const std::function<void()>& between = {}) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (between) {
      between();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return true;
}

}  // namespace kestrin::tools
