#include "publish/http_session.h"

#include <algorithm>
#include <cctype>

#include <curl/curl.h>

namespace kestrin::publish {

struct HttpSession::Transfer {
  HttpAnswer answer;
  std::size_t maxBody = 0;
  bool wantPartial = false;
  bool tooLarge = false;
  bool notPartial = false;
};

namespace {

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<HttpSession::Transfer*>(user);
  const std::size_t bytes = size * count;
  std::string line(data, bytes);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a 100 Continue, say): the headers start over.
    transfer->answer.headers.clear();
    const auto space = line.find(' ');
    transfer->answer.status = space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
    return bytes;
  }
  const auto colon = line.find(':');
  if (colon == std::string::npos) return bytes;
  std::string name = line.substr(0, colon);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string value = line.substr(colon + 1);
  value.erase(0, value.find_first_not_of(" \t"));
  transfer->answer.headers[name] = value;
  return bytes;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<HttpSession::Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer->wantPartial && transfer->answer.status != 206) {
    transfer->notPartial = true;
    return 0;  // not the range asked for: no need for the rest
  }
  std::string& body = transfer->answer.body;
  if (bytes > transfer->maxBody || body.size() > transfer->maxBody - bytes) {
    transfer->tooLarge = true;
    return 0;
  }
  body.append(data, bytes);
  return bytes;
}

HttpOutcome outcomeOf(CURLcode code) {
  switch (code) {
    case CURLE_OK: return HttpOutcome::Ok;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpOutcome::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST: return HttpOutcome::UnresolvedHost;
    case CURLE_COULDNT_CONNECT: return HttpOutcome::ConnectFailed;
    case CURLE_PEER_FAILED_VERIFICATION: return HttpOutcome::CertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER: return HttpOutcome::TlsFailed;
    case CURLE_OPERATION_TIMEDOUT: return HttpOutcome::TimedOut;
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR: return HttpOutcome::ReceiveFailed;
    default: return HttpOutcome::Failed;
  }
}

}  // namespace

HttpSession::HttpSession(HttpLimits limits) : limits_(limits) {
  curl_global_init(CURL_GLOBAL_DEFAULT);  // counted by libcurl; undone in the destructor
  handle_ = curl_easy_init();
}

HttpSession::~HttpSession() {
  if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
  curl_global_cleanup();
}

HttpAnswer HttpSession::get(const std::string& url, const HttpRequestOptions& options) {
  Transfer transfer;
  transfer.maxBody = limits_.maxBodyBytes;
  transfer.wantPartial = !options.range.empty();
  CURL* curl = static_cast<CURL*>(handle_);
  if (curl == nullptr) return transfer.answer;
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (!options.range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, options.range.c_str());
  if (!options.userAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent.c_str());
  if (options.redirects > 0) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(options.redirects));
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  return perform(curl, transfer);
}

HttpAnswer HttpSession::connectOnly(const std::string& url, long port) {
  Transfer transfer;
  // A handle of its own: the connection is made for this question only and closed with it.
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return transfer.answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (port != 0) curl_easy_setopt(curl, CURLOPT_PORT, port);
  curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  HttpAnswer answer = perform(curl, transfer);
  curl_easy_cleanup(curl);
  return answer;
}

HttpAnswer HttpSession::perform(void* handle, Transfer& transfer) {
  CURL* curl = static_cast<CURL*>(handle);
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.stallTime.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limits_.totalTime.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(std::min(limits_.stallTime, limits_.totalTime).count()));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

  HttpAnswer answer = std::move(transfer.answer);
  if (transfer.tooLarge) answer.outcome = HttpOutcome::TooLarge;
  else if (transfer.notPartial) answer.outcome = HttpOutcome::NotPartial;
  else answer.outcome = outcomeOf(code);
  if (code != CURLE_OK) answer.detail = error[0] != '\0' ? error : curl_easy_strerror(code);
  if (answer.status == 0) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    answer.status = status;
  }
  const char* effective = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    answer.url = effective;
  }
  return answer;
}

const char* outcomeText(HttpOutcome outcome) {
  switch (outcome) {
    case HttpOutcome::Ok: return "answered";
    case HttpOutcome::BadUrl: return "the address is not an http or https URL";
    case HttpOutcome::UnresolvedHost: return "the host name does not resolve";
    case HttpOutcome::ConnectFailed: return "no connection";
    case HttpOutcome::CertificateUntrusted: return "its certificate is not trusted";
    case HttpOutcome::TlsFailed: return "the TLS handshake failed";
    case HttpOutcome::TimedOut: return "timed out";
    case HttpOutcome::TooLarge: return "the reply is larger than the limit";
    case HttpOutcome::NotPartial: return "a range was asked for and the whole file came";
    case HttpOutcome::ReceiveFailed: return "the connection broke during the reply";
    case HttpOutcome::Failed: return "the request failed";
  }
  return "the request failed";
}

}  // namespace kestrin::publish
