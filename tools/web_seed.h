#pragma once
// A web seed on 127.0.0.1 (or another address of this host): serves the files under a
// folder over HTTP with byte ranges ("Range: bytes=a-b" answered 206), and records the
// User-Agent of every request and the length of every range it serves. It can fail on
// purpose for a while: answer 503 or reset every connection, then recover.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "http_reply.h"

namespace kestrin::tools {

enum class WebSeedFault {
  Unavailable,  // "503 Service Unavailable" with "Retry-After: 1"
  Reset,        // the head and half the body, then a reset connection
};

class WebSeed {
 public:
  // address: where it listens; a publisher's web host is seldom a peer's, and the engine
  // tells the two apart by address alone.
  explicit WebSeed(std::filesystem::path root, const std::string& address = "127.0.0.1");

  // The URL of a file or folder under the root ("Setup.exe" -> http://127.0.0.1:N/Setup.exe).
  std::string urlFor(const std::string& relativePath) const;
  std::vector<std::string> userAgents() const;
  std::int64_t bytesServed() const;
  // The bytes each served request asked for, in the order they came: the length of its
  // range (clipped at the file's end), or the whole file for a request without one.
  std::vector<std::int64_t> requestLengths() const;
  // Every request from now until duration has passed fails this way; then it serves again.
  void failFor(std::chrono::milliseconds duration, WebSeedFault fault);
  int failedRequests() const;
  // When each failed request came in.
  std::vector<std::chrono::steady_clock::time_point> failedRequestTimes() const;

 private:
  HttpReply answer(const HttpRequest& request);

  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::vector<std::string> userAgents_;
  std::int64_t bytesServed_ = 0;
  std::vector<std::int64_t> requestLengths_;
  std::chrono::steady_clock::time_point failUntil_{};
  WebSeedFault fault_ = WebSeedFault::Unavailable;
  std::vector<std::chrono::steady_clock::time_point> failedRequestTimes_;
  HttpServer server_;  // last: it may call answer() as soon as it exists
};

}  // namespace kestrin::tools
