/*
 * Performs one GET and folds each kind of failure into a single result code. A shared flag records
 * whether the HTTP library was acquired here. A handle obtains its session only while that flag is
 * set, so httpLibraryInit has to come before the handle is constructed. The fetch checks the flag,
 * then the handle, and judges the transfer's outcome before the HTTP status.
 */
#include "engine/config_fetch.h"

#include <atomic>
#include <mutex>

namespace kestrin {
namespace {

// True while an initialisation made by httpLibraryInit is in force. Read without a
// lock by the fetch; changed only under initMutex, so init and release pair up.
std::atomic<bool> libraryInitialised{false};
std::mutex initMutex;

}  // namespace

FetchResult fetchResultFor(HttpOutcome outcome) {
  switch (outcome) {
    case HttpOutcome::Ok: return FetchResult::Ok;
    case HttpOutcome::BadUrl: return FetchResult::MalformedUrl;
    case HttpOutcome::UnresolvedHost: return FetchResult::UnresolvedHost;
    case HttpOutcome::ConnectFailed: return FetchResult::ConnectFailed;
    case HttpOutcome::AccessDenied: return FetchResult::AccessDenied;
    case HttpOutcome::SendFailed: return FetchResult::SendFailed;
    case HttpOutcome::ReceiveFailed: return FetchResult::ReceiveFailed;
    case HttpOutcome::TimedOut: return FetchResult::TimedOut;
    case HttpOutcome::InitFailed: return FetchResult::InitFailed;
    default: return FetchResult::Other;
  }
}

// Calls are not counted: after two successful calls, one release ends the initialisation. A failed
// acquire leaves the flag unset, so a later call tries again.
FetchResult httpLibraryInit() {
  std::lock_guard<std::mutex> lock(initMutex);
  if (libraryInitialised.load()) return FetchResult::Ok;
  const FetchResult result = fetchResultFor(acquireHttpLibrary());
  if (result == FetchResult::Ok) libraryInitialised.store(true);
  return result;
}

void httpLibraryRelease() {
  std::lock_guard<std::mutex> lock(initMutex);
  if (!libraryInitialised.load()) return;
  releaseHttpLibrary();
  libraryInitialised.store(false);
}

bool httpLibraryInitialised() { return libraryInitialised.load(); }

TransferHandle::TransferHandle() {
  // A handle made too early stays without a session; initialising afterwards doesn't give it one.
  if (libraryInitialised.load()) session_ = std::make_unique<HttpSession>();
}

TransferHandle::~TransferHandle() = default;

// session_ is used unchecked, so valid() must hold. The returned reference is to answer_, which
// the next get overwrites.
const HttpAnswer& TransferHandle::get(const std::string& url, const HttpLimits& limits) {
  session_->setLimits(limits);
  answer_ = session_->get(url);
  return answer_;
}

FetchResult fetchConfiguration(std::string& body, TransferHandle& transfer,
                               const std::string& host, const std::string& path,
                               const FetchLimits& limits) {
  if (!libraryInitialised.load()) return FetchResult::NotInitialised;
  if (!transfer.valid()) return FetchResult::InitFailed;

  std::string url = host;
  // Both "a" and "/a" after host "h" give "h/a"; an empty path gives "h/".
  if (path.empty() || path.front() != '/') url += '/';
  url += path;

  const HttpAnswer& answer = transfer.get(url, HttpLimits{limits.maxBodyBytes, limits.stallTime, limits.totalTime});
  // What came stays in the body, also with a status other than 200.
  body += answer.body;
  const FetchResult result = fetchResultFor(answer.outcome);
  // A timeout after a 200 header is thus still reported as TimedOut, and a completed 404 as
  // HttpStatus.
  if (result != FetchResult::Ok) return result;
  return answer.status == 200 ? FetchResult::Ok : FetchResult::HttpStatus;
}

}  // namespace kestrin
