#pragma once
// SIGINT and SIGTERM taken as a request to stop, for the lab's long-running programs.
// Construct it first in main, before any thread starts: it blocks both signals for the
// whole process, so that only wait() takes them.
#include <chrono>

namespace kestrin::tools {

class StopSignals {
 public:
  StopSignals();
  // Waits at most `period`; true when a stop signal came.
  bool wait(std::chrono::milliseconds period) const;
};

}  // namespace kestrin::tools
