/*
 * Serves the files under a root folder over HTTP, whole or by byte range, and records what was
 * asked. answer() notes the user agent, then either fails the request, while a period set by
 * failFor() lasts, or describes the slice of the file that the server is to send. The records and
 * the fault settings are shared with the callers' threads, so each access to them takes mutex_.
 */
#include "web_seed.h"

#include "url_query.h"

namespace kestrin::tools {

WebSeed::WebSeed(std::filesystem::path root, const std::string& address)
    : root_(std::move(root)), server_([this](const HttpRequest& r) { return answer(r); }, address) {}

std::string WebSeed::urlFor(const std::string& relativePath) const {
  return server_.baseUrl() + "/" + relativePath;
}

std::vector<std::string> WebSeed::userAgents() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return userAgents_;
}

std::int64_t WebSeed::bytesServed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytesServed_;
}

std::vector<std::int64_t> WebSeed::requestLengths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestLengths_;
}

// Replaces any earlier period and fault; a duration of zero ends the failing at once.
void WebSeed::failFor(std::chrono::milliseconds duration, WebSeedFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  failUntil_ = std::chrono::steady_clock::now() + duration;
  fault_ = fault;
}

int WebSeed::failedRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(failedRequestTimes_.size());
}

std::vector<std::chrono::steady_clock::time_point> WebSeed::failedRequestTimes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failedRequestTimes_;
}

HttpReply WebSeed::answer(const HttpRequest& request) {
  const auto header = [&](const char* name) {
    const auto it = request.headers.find(name);
    return it == request.headers.end() ? std::string() : it->second;
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A request without the header adds an empty string, so the list has one entry per request.
    userAgents_.push_back(header("user-agent"));
    const auto now = std::chrono::steady_clock::now();
    // Requests failed here return before the file is looked up: they appear in userAgents_ and
    // failedRequestTimes_, but not in bytesServed_ or requestLengths_.
    if (now < failUntil_) {
      failedRequestTimes_.push_back(now);
      if (fault_ == WebSeedFault::Unavailable) {
        HttpReply busy = plainReply(503, "busy");
        busy.headers.emplace_back("Retry-After", "1");
        return busy;
      }
      HttpReply reset;
      reset.status = 206;
      // Filler rather than file content; this branch never reads the requested path.
      reset.body.assign(16 * 1024, 'x');
      reset.fault = HttpFault::ResetMidReply;
      return reset;
    }
  }
  const std::string path = targetPath(request.target);
  if (path.find("..") != std::string::npos) return plainReply(403, "forbidden");
  const std::filesystem::path file = root_ / path.substr(1);
  std::error_code ec;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file, ec));
  if (ec || !std::filesystem::is_regular_file(file)) return plainReply(404, "not found");

  std::int64_t first = 0;
  std::int64_t last = size - 1;
  const std::string range = header("range");
  const bool ranged = range.rfind("bytes=", 0) == 0;
  if (ranged) {
    const auto dash = range.find('-');
    first = std::atoll(range.substr(6, dash - 6).c_str());
    const std::string end = range.substr(dash + 1);
    // An open end keeps last at the final byte, and an end past the file is cut back. For a file
    // of 150 bytes, "bytes=100-199" gives first 100 and last 149, so 50 bytes are sent with "bytes
    // 100-149/150".
    if (!end.empty()) last = std::min<std::int64_t>(std::atoll(end.c_str()), size - 1);
    // Reached when the range starts past the end, such as at 150 in a file of 150 bytes, and for
    // any range of an empty file, where last is -1.
    if (first > last) return plainReply(416, "");
  }
  HttpReply reply;
  reply.status = ranged ? 206 : 200;
  reply.bodyFile = file;
  reply.bodyFileOffset = static_cast<std::uint64_t>(first);
  // Both ends are inclusive, hence the 1. An empty file asked for whole has last at -1 and gets
  // length 0.
  reply.bodyFileLength = static_cast<std::uint64_t>(last - first + 1);
  reply.headers.emplace_back("Content-Type", "application/octet-stream");
  reply.headers.emplace_back("Accept-Ranges", "bytes");
  if (ranged) {
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                    std::to_string(last) + "/" + std::to_string(size));
  }
  // Locked again only now, so that the file system calls above do not hold up the getters.
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted when the reply is built, before the server sends it, so a transfer that breaks off
  // still counts in full.
  bytesServed_ += static_cast<std::int64_t>(reply.bodyFileLength);
  requestLengths_.push_back(static_cast<std::int64_t>(reply.bodyFileLength));
  return reply;
}

}  // namespace kestrin::tools
