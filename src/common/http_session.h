#pragma once
// The program's one HTTP client, on libcurl's easy interface: the configuration fetch,
// the usage report's two HTTP transports and the publisher's checks all go through it.
// Bounded: a body larger than the limit, a server silent for the stall time or a
// transfer longer than the total time ends the request with its outcome. HTTP and HTTPS
// only, with libcurl's certificate checks (the system's authorities); a redirect is
// followed only when a request asks for it; no content-encoding is asked for or decoded,
// so a body is never larger than what came over the wire. One session keeps its
// connections between requests. libcurl itself stays inside: nothing here names it.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestrin {

enum class HttpOutcome {
  Ok,                    // a whole reply came (any status)
  BadUrl,                // malformed
  UnsupportedScheme,     // not http or https
  UnresolvedHost,
  ConnectFailed,
  AccessDenied,          // the server refused access before any reply
  CertificateUntrusted,  // the server's certificate does not check out
  TlsFailed,             // another failure of the TLS handshake
  TimedOut,              // silent for the stall time, or longer than the total time
  TooLarge,              // the body passed maxBodyBytes; the transfer was cut there
  NotPartial,            // a range was asked and the status was not 206; cut after the head
  SendFailed,            // the connection broke while the request went out
  ReceiveFailed,         // the connection broke during the reply
  CutShort,              // the reply ended early, or no reply came at all
  InitFailed,            // libcurl could not be set up, or gave no handle
  Failed,                // anything else
};

// The outcome libcurl's result code stands for: the one mapping, used for every request.
HttpOutcome outcomeOfLibraryCode(int code);

// "timed out", "certificate not trusted", ...: for messages.
const char* outcomeText(HttpOutcome outcome);

// libcurl's process-wide set-up, counted by libcurl: made by acquireHttpLibrary (Ok, or
// the outcome of its failure), undone by one releaseHttpLibrary each. Neither may run
// while another thread makes or undoes it.
HttpOutcome acquireHttpLibrary();
void releaseHttpLibrary();

// The set-up for the length of a scope.
class HttpLibrary {
 public:
  HttpLibrary() : outcome_(acquireHttpLibrary()) {}
  ~HttpLibrary() {
    if (outcome_ == HttpOutcome::Ok) releaseHttpLibrary();
  }
  HttpLibrary(const HttpLibrary&) = delete;
  HttpLibrary& operator=(const HttpLibrary&) = delete;
  bool ok() const { return outcome_ == HttpOutcome::Ok; }
  HttpOutcome outcome() const { return outcome_; }

 private:
  HttpOutcome outcome_;
};

struct HttpLimits {
  std::size_t maxBodyBytes = std::size_t{64} << 20;
  std::chrono::seconds stallTime{60};   // less than a byte a second for this long; 0: none
  std::chrono::seconds totalTime{120};  // the whole request, connection included; 0: none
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
  long port = 0;          // 0: the URL's own
  // Header lines sent as they stand; "Name:" with nothing after it removes a header
  // libcurl would send ("Expect:").
  std::vector<std::string> headers{};
  bool discardBody = false;  // the body is read and dropped: no limit, nothing kept
};

// The body of a POST: a form as application/x-www-form-urlencoded text, or, when parts
// are given, multipart/form-data with one part per name and text, in their order.
struct HttpPost {
  std::string form;
  std::vector<std::pair<std::string, std::string>> parts;
};

class HttpSession {
 public:
  explicit HttpSession(HttpLimits limits = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // False when libcurl gave no handle: every request then ends InitFailed.
  bool valid() const { return handle_ != nullptr; }

  HttpAnswer get(const std::string& url, const HttpRequestOptions& options = {});
  HttpAnswer post(const std::string& url, const HttpPost& body, const HttpRequestOptions& options = {});
  // Connects (and for https, completes the TLS handshake) and sends nothing. `port` 0:
  // the URL's own.
  HttpAnswer connectOnly(const std::string& url, long port = 0);

  const HttpLimits& limits() const { return limits_; }
  void setLimits(const HttpLimits& limits) { limits_ = limits; }

  struct Transfer;  // one request's state, for libcurl's callbacks

 private:
  HttpAnswer request(const std::string& url, const HttpPost* body, const HttpRequestOptions& options);
  HttpAnswer perform(void* curl, Transfer& transfer);

  HttpLibrary library_;  // first in, last out: the handle goes before the set-up
  HttpLimits limits_;
  void* handle_ = nullptr;  // the libcurl easy handle, kept for its connections
};

}  // namespace kestrin
