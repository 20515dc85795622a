#pragma once
// HTTP with libcurl, bounded: a body larger than the limit, a server silent for the stall
// time or a transfer longer than the total time ends the request with its outcome. HTTPS
// with libcurl's certificate checks (the system's authorities); a redirect is followed
// only when a request asks for it; no content-encoding is asked for or decoded, so a body
// is never larger than what came over the wire. One session keeps its connections
// between requests.
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace kestrin::publish {

struct HttpLimits {
  std::size_t maxBodyBytes = std::size_t{64} << 20;
  std::chrono::seconds stallTime{60};   // less than a byte a second for this long
  std::chrono::seconds totalTime{120};  // the whole request, connection included
};

enum class HttpOutcome {
  Ok,                    // a whole reply came (any status)
  BadUrl,                // malformed, or a scheme libcurl does not speak
  UnresolvedHost,
  ConnectFailed,
  CertificateUntrusted,  // the server's certificate does not check out
  TlsFailed,             // another failure of the TLS handshake
  TimedOut,              // silent for the stall time, or longer than the total time
  TooLarge,              // the body passed maxBodyBytes; the transfer was cut there
  NotPartial,            // a range was asked and the status was not 206; cut after the head
  ReceiveFailed,         // the connection broke or the reply was cut short
  Failed,                // anything else
};

struct HttpAnswer {
  HttpOutcome outcome = HttpOutcome::Failed;
  long status = 0;
  std::map<std::string, std::string> headers;  // names in lower case; the last of a name
  std::string body;
  std::string detail;  // libcurl's own words for a failure
  std::string url;     // where the answer came from (after any redirect followed)
};

struct HttpRequestOptions {
  std::string range;      // "FIRST-LAST" (bytes, inclusive); empty: the whole body
  std::string userAgent;  // empty: none sent
  int redirects = 0;      // how many redirects to follow (http and https only)
};

class HttpSession {
 public:
  explicit HttpSession(HttpLimits limits = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  HttpAnswer get(const std::string& url, const HttpRequestOptions& options = {});
  // Connects (and for https, completes the TLS handshake) and sends nothing. `port` 0:
  // the URL's own.
  HttpAnswer connectOnly(const std::string& url, long port = 0);

  const HttpLimits& limits() const { return limits_; }

  struct Transfer;  // one request's state, for libcurl's callbacks

 private:
  HttpAnswer perform(void* curl, Transfer& transfer);

  HttpLimits limits_;
  void* handle_ = nullptr;  // the libcurl easy handle, kept for its connections
};

// "timed out", "certificate not trusted", ...: for messages.
const char* outcomeText(HttpOutcome outcome);

}  // namespace kestrin::publish
