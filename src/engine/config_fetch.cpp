#include "engine/config_fetch.h"

#include <atomic>
#include <limits>
#include <mutex>

namespace kestrin {
namespace {

// True while an initialisation made by httpLibraryInit is in force. Read without a
// lock by the fetch; changed only under initMutex, so init and release pair up.
std::atomic<bool> libraryInitialised{false};
std::mutex initMutex;

}  // namespace

FetchResult fetchResultFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK: return FetchResult::Ok;
    case CURLE_URL_MALFORMAT: return FetchResult::MalformedUrl;
    case CURLE_COULDNT_RESOLVE_HOST: return FetchResult::UnresolvedHost;
    case CURLE_COULDNT_CONNECT: return FetchResult::ConnectFailed;
    case CURLE_REMOTE_ACCESS_DENIED: return FetchResult::AccessDenied;
    case CURLE_SEND_ERROR: return FetchResult::SendFailed;
    case CURLE_RECV_ERROR: return FetchResult::ReceiveFailed;
    case CURLE_OPERATION_TIMEDOUT: return FetchResult::TimedOut;
    case CURLE_FAILED_INIT: return FetchResult::InitFailed;
    default: return FetchResult::Other;
  }
}

FetchResult httpLibraryInit() {
  std::lock_guard<std::mutex> lock(initMutex);
  if (libraryInitialised.load()) return FetchResult::Ok;
  const FetchResult result = fetchResultFromCurl(curl_global_init(CURL_GLOBAL_DEFAULT));
  if (result == FetchResult::Ok) libraryInitialised.store(true);
  return result;
}

void httpLibraryRelease() {
  std::lock_guard<std::mutex> lock(initMutex);
  if (!libraryInitialised.load()) return;
  curl_global_cleanup();
  libraryInitialised.store(false);
}

bool httpLibraryInitialised() { return libraryInitialised.load(); }

TransferHandle::TransferHandle() {
  if (libraryInitialised.load()) handle_ = curl_easy_init();
}

TransferHandle::~TransferHandle() {
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* sink) {
  auto* target = static_cast<BodySink*>(sink);
  if (count != 0 && size > std::numeric_limits<std::size_t>::max() / count) return 0;
  const std::size_t bytes = size * count;
  if (bytes > target->maxBytes || target->body->size() > target->maxBytes - bytes) return 0;
  target->body->append(data, bytes);
  return bytes;
}

FetchResult fetchConfiguration(std::string& body, TransferHandle& transfer,
                               const std::string& host, const std::string& path,
                               const FetchLimits& limits) {
  if (!libraryInitialised.load()) return FetchResult::NotInitialised;
  if (!transfer.valid()) return FetchResult::InitFailed;

  std::string url = host;
  if (path.empty() || path.front() != '/') url += '/';
  url += path;

  BodySink sink{&body, limits.maxBodyBytes};
  CURL* curl = transfer.handle();
  const long stallSeconds = static_cast<long>(limits.stallTime.count());
  CURLcode code = CURLE_OK;
  // Stops at the first option libcurl refuses.
  if ((code = curl_easy_setopt(curl, CURLOPT_URL, url.c_str())) != CURLE_OK ||
      (code = curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L)) != CURLE_OK ||
      (code = curl_easy_setopt(curl, CURLOPT_HEADER, 0L)) != CURLE_OK ||
      (code = curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody)) != CURLE_OK ||
      (code = curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink)) != CURLE_OK ||
      // The caller runs on a worker thread: no signals for time-outs.
      (code = curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L)) != CURLE_OK ||
      // A server that accepts and then stays silent must not hold the caller forever.
      (code = curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L)) != CURLE_OK ||
      (code = curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds)) != CURLE_OK) {
    return fetchResultFromCurl(code);
  }

  code = curl_easy_perform(curl);
  if (code != CURLE_OK) return fetchResultFromCurl(code);

  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status == 200 ? FetchResult::Ok : FetchResult::HttpStatus;
}

}  // namespace kestrin
