#pragma once
// Collects the trace lines written while it lives.
#include <mutex>
#include <string>
#include <vector>

#include "common/trace.h"

namespace kestrin {

class TraceCapture {
 public:
  TraceCapture() {
    setTraceSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~TraceCapture() { setTraceSink({}); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // The lines joined, for searching.
  std::string text() const {
    std::string all;
    for (const auto& l : lines()) all += l;
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace kestrin
