#pragma once
// A web seed on 127.0.0.1: serves the files under a folder over HTTP with byte ranges
// ("Range: bytes=a-b" answered 206), and records the User-Agent of every request.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "http_reply.h"

namespace kestrin::tools {

class WebSeed {
 public:
  explicit WebSeed(std::filesystem::path root);

  // The URL of a file or folder under the root ("Setup.exe" -> http://127.0.0.1:N/Setup.exe).
  std::string urlFor(const std::string& relativePath) const;
  std::vector<std::string> userAgents() const;
  std::int64_t bytesServed() const;

 private:
  HttpReply answer(const HttpRequest& request);

  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::vector<std::string> userAgents_;
  std::int64_t bytesServed_ = 0;
  HttpServer server_;  // last: it may call answer() as soon as it exists
};

}  // namespace kestrin::tools
