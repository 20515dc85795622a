#pragma once
// One HTTP GET of the configuration document from the content server, with the
// program's HTTP client. Failures come back as a FetchResult, never as an exception.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/http_session.h"

namespace kestrin {

// The codes are the fetch's own numbers, kept as they stand.
enum class FetchResult : std::int32_t {
  Ok = 0,
  MalformedUrl = 1,
  UnresolvedHost = 2,
  ConnectFailed = 3,
  AccessDenied = 4,
  HttpStatus = 6,  // the transfer ended, status not 200
  SendFailed = 9,
  ReceiveFailed = 10,
  TimedOut = 11,
  InitFailed = 12,  // library init failed or no handle
  NotInitialised = 13,
  Other = 14,
};

// The one mapping from the HTTP client's outcome (common/http_session.h, which maps
// libcurl's results) to a FetchResult: 0 and 1 to 4, 9 to 12 and 14. 6 and 13 and a
// missing handle are decided by the fetch itself.
FetchResult fetchResultFor(HttpOutcome outcome);

// Makes libcurl ready for the fetch (once; later calls return 0 at once while the
// initialisation is in force). Returns 0 or 12.
FetchResult httpLibraryInit();
// Undoes the initialisation made by httpLibraryInit, if one is in force.
void httpLibraryRelease();
// Whether an initialisation made by httpLibraryInit is in force.
bool httpLibraryInitialised();

// Owns one HTTP client (one libcurl easy handle) for one fetch. Obtains none while the
// library is not initialised.
class TransferHandle {
 public:
  TransferHandle();
  ~TransferHandle();
  TransferHandle(const TransferHandle&) = delete;
  TransferHandle& operator=(const TransferHandle&) = delete;

  bool valid() const { return session_ != nullptr && session_->valid(); }
  // One GET through the handle (valid only); its answer is kept until the next.
  const HttpAnswer& get(const std::string& url, const HttpLimits& limits);
  // What the last GET got: its outcome, status and libcurl's words.
  const HttpAnswer& lastAnswer() const { return answer_; }

 private:
  std::unique_ptr<HttpSession> session_;
  HttpAnswer answer_;
};

// Limits that keep one fetch from waiting or growing without end.
struct FetchLimits {
  // A transfer slower than 1 byte/s for this long ends as timed out (11).
  std::chrono::seconds stallTime{60};
  // A body larger than this fails the fetch (14).
  std::size_t maxBodyBytes = std::size_t{64} << 20;
  // The whole request (11 when passed); 0, the downloader's: no bound.
  std::chrono::seconds totalTime{0};
};

// GETs host + path (a "/" is put between them when path does not start with one) and
// appends the body to `body`. 0 only for a completed transfer with status 200.
FetchResult fetchConfiguration(std::string& body, TransferHandle& transfer,
                               const std::string& host, const std::string& path,
                               const FetchLimits& limits = {});

}  // namespace kestrin
