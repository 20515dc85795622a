#pragma once
// One HTTP GET of the configuration document from the content server, with libcurl's
// easy interface. Failures come back as a FetchResult, never as an exception.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <curl/curl.h>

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

// The one mapping from a libcurl result to a FetchResult.
FetchResult fetchResultFromCurl(CURLcode code);

// Makes libcurl ready for the fetch (once; later calls return 0 at once while the
// initialisation is in force). Returns 0 or 12.
FetchResult httpLibraryInit();
// Undoes the initialisation made by httpLibraryInit, if one is in force.
void httpLibraryRelease();
// Whether an initialisation made by httpLibraryInit is in force.
bool httpLibraryInitialised();

// Owns one libcurl easy handle for one fetch. Obtains none while the library is
// not initialised.
class TransferHandle {
 public:
  TransferHandle();
  ~TransferHandle();
  TransferHandle(const TransferHandle&) = delete;
  TransferHandle& operator=(const TransferHandle&) = delete;

  bool valid() const { return handle_ != nullptr; }
  CURL* handle() const { return handle_; }

 private:
  CURL* handle_ = nullptr;
};

// Limits that keep one fetch from waiting or growing without end.
struct FetchLimits {
  // A transfer slower than 1 byte/s for this long ends as timed out (11).
  std::chrono::seconds stallTime{60};
  // A body larger than this fails the fetch (14, libcurl's write error).
  std::size_t maxBodyBytes = std::size_t{64} << 20;
};

// Where appendBody puts what arrives.
struct BodySink {
  std::string* body;
  std::size_t maxBytes;
};

// The libcurl write handler: appends size*count bytes to the sink's body and returns
// that count; returns 0 (which fails the transfer) when the body would pass the cap.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* sink);

// GETs host + path (a "/" is put between them when path does not start with one) and
// appends the body to `body`. 0 only for a completed transfer with status 200.
FetchResult fetchConfiguration(std::string& body, TransferHandle& transfer,
                               const std::string& host, const std::string& path,
                               const FetchLimits& limits = {});

}  // namespace kestrin
