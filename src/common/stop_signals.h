#pragma once
// SIGINT and SIGTERM taken as a request to stop, for long-running command-line programs
// (the publisher's seeder, the lab's servers).
// Construct it first in main, before any thread starts: it blocks both signals for the
// whole process, so that only wait() takes them.
#include <chrono>

namespace kestrin {

class StopSignals {
 public:
  StopSignals();
  // Waits at most `period`; true when a stop signal came.
  bool wait(std::chrono::milliseconds period) const;
};

}  // namespace kestrin
