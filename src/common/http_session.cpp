/*
 * Runs HTTP requests on a libcurl easy handle and turns each result into an outcome, status,
 * headers and body. A request resets the session's handle, sets its own options, then shares the
 * final step with the connection-only probe, which uses a separate handle. During the transfer the
 * callbacks fill one state object on the caller's stack; when they stop it on purpose, their flags
 * outrank libcurl's error code. Header lists and forms are only borrowed by libcurl, so they must
 * live until the transfer returns. Nothing here locks, so requests on one session must not
 * overlap.
 */
#include "common/http_session.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include <curl/curl.h>

namespace kestrin {

// libcurl holds only the address of this object, so it must outlive the transfer. `tooLarge` and
// `notPartial` record why the body callback stopped, since libcurl reports the same write error
// for both.
struct HttpSession::Transfer {
  HttpAnswer answer;
  std::size_t maxBody = 0;
  bool discardBody = false;
  bool wantPartial = false;
  bool tooLarge = false;
  bool notPartial = false;
};

namespace {

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

// libcurl passes one complete header line per call, without a terminating null, hence the copy.
// Returning the full byte count tells it to go on.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<HttpSession::Transfer*>(user);
  const std::size_t bytes = size * count;
  std::string line(data, bytes);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a 100 Continue, say): the headers start over.
    transfer->answer.headers.clear();
    const auto space = line.find(' ');
    // For "HTTP/1.1 206 Partial Content" the number is read from after the first space and ends at
    // the next: 206.
    transfer->answer.status = space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
    return bytes;
  }
  const auto colon = line.find(':');
  // The blank line that ends the head has no colon and is passed over here.
  if (colon == std::string::npos) return bytes;
  std::string name = line.substr(0, colon);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string value = line.substr(colon + 1);
  // For a value of blanks only, the search gives npos and the erase empties it.
  value.erase(0, value.find_first_not_of(" \t"));
  transfer->answer.headers[name] = value;
  return bytes;
}

// Returning anything but the byte count makes libcurl abort the transfer, which is how both early
// stops below work.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<HttpSession::Transfer*>(user);
  if (count != 0 && size > static_cast<std::size_t>(-1) / count) return 0;
  const std::size_t bytes = size * count;
  // Tested before the discard, so a range request that gets a 200 stops even when its body would
  // be dropped.
  if (transfer->wantPartial && transfer->answer.status != 206) {
    transfer->notPartial = true;
    return 0;  // not the range asked for: no need for the rest
  }
  if (transfer->discardBody) return bytes;
  std::string& body = transfer->answer.body;
  // Written as a subtraction so that no sum can overflow. With a limit of 100 and 90 bytes held,
  // 10 more fit and 11 do not.
  if (bytes > transfer->maxBody || body.size() > transfer->maxBody - bytes) {
    transfer->tooLarge = true;
    return 0;
  }
  body.append(data, bytes);
  return bytes;
}

// Keeps the first refusal among options that a request cannot do without.
void require(CURLcode& first, CURLcode code) {
  if (first == CURLE_OK) first = code;
}

}  // namespace

HttpOutcome outcomeOfLibraryCode(int code) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_OK: return HttpOutcome::Ok;
    case CURLE_URL_MALFORMAT: return HttpOutcome::BadUrl;
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpOutcome::UnsupportedScheme;
    case CURLE_COULDNT_RESOLVE_HOST: return HttpOutcome::UnresolvedHost;
    case CURLE_COULDNT_CONNECT: return HttpOutcome::ConnectFailed;
    case CURLE_REMOTE_ACCESS_DENIED: return HttpOutcome::AccessDenied;
    case CURLE_PEER_FAILED_VERIFICATION: return HttpOutcome::CertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER: return HttpOutcome::TlsFailed;
    case CURLE_OPERATION_TIMEDOUT: return HttpOutcome::TimedOut;
    case CURLE_SEND_ERROR: return HttpOutcome::SendFailed;
    case CURLE_RECV_ERROR: return HttpOutcome::ReceiveFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return HttpOutcome::CutShort;
    case CURLE_FAILED_INIT: return HttpOutcome::InitFailed;
    // A stop by onBody arrives as a write error and lands here; perform() puts TooLarge or
    // NotPartial in its place.
    default: return HttpOutcome::Failed;
  }
}

const char* outcomeText(HttpOutcome outcome) {
  switch (outcome) {
    case HttpOutcome::Ok: return "answered";
    case HttpOutcome::BadUrl:
    case HttpOutcome::UnsupportedScheme: return "the address is not an http or https URL";
    case HttpOutcome::UnresolvedHost: return "the host name does not resolve";
    case HttpOutcome::ConnectFailed: return "no connection";
    case HttpOutcome::AccessDenied: return "access denied";
    case HttpOutcome::CertificateUntrusted: return "its certificate is not trusted";
    case HttpOutcome::TlsFailed: return "the TLS handshake failed";
    case HttpOutcome::TimedOut: return "timed out";
    case HttpOutcome::TooLarge: return "the reply is larger than the limit";
    case HttpOutcome::NotPartial: return "a range was asked for and the whole file came";
    case HttpOutcome::SendFailed: return "the connection broke while sending";
    case HttpOutcome::ReceiveFailed:
    case HttpOutcome::CutShort: return "the connection broke during the reply";
    case HttpOutcome::InitFailed: return "the HTTP library could not be set up";
    case HttpOutcome::Failed: return "the request failed";
  }
  // The cases cover every enumerator, so this serves only a value cast from outside them.
  return "the request failed";
}

HttpOutcome acquireHttpLibrary() { return outcomeOfLibraryCode(curl_global_init(CURL_GLOBAL_DEFAULT)); }

void releaseHttpLibrary() { curl_global_cleanup(); }

HttpSession::HttpSession(HttpLimits limits) : limits_(limits) {
  if (library_.ok()) handle_ = curl_easy_init();
}

HttpSession::~HttpSession() {
  if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpAnswer HttpSession::get(const std::string& url, const HttpRequestOptions& options) {
  // The null body is what makes this a GET; an empty HttpPost still sends a POST.
  return request(url, nullptr, options);
}

HttpAnswer HttpSession::post(const std::string& url, const HttpPost& body, const HttpRequestOptions& options) {
  return request(url, &body, options);
}

HttpAnswer HttpSession::request(const std::string& url, const HttpPost* body, const HttpRequestOptions& options) {
  Transfer transfer;
  transfer.maxBody = limits_.maxBodyBytes;
  transfer.discardBody = options.discardBody;
  transfer.wantPartial = !options.range.empty();
  CURL* curl = static_cast<CURL*>(handle_);
  if (curl == nullptr) {
    transfer.answer.outcome = HttpOutcome::InitFailed;
    return transfer.answer;
  }
  // Drops the previous request's options, whose pointers to its headers, form and Transfer are
  // dead by now. Open connections survive the reset.
  curl_easy_reset(curl);
  CURLcode refused = CURLE_OK;
  require(refused, curl_easy_setopt(curl, CURLOPT_URL, url.c_str()));
  if (options.port != 0) require(refused, curl_easy_setopt(curl, CURLOPT_PORT, options.port));
  HeaderList headers;
  for (const std::string& line : options.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    // A failed append leaves the old list as it was, still owned by `headers`.
    if (grown == nullptr) {
      require(refused, CURLE_OUT_OF_MEMORY);
      break;
    }
    // Release must come before reset: after the first line, append returns the same head again,
    // and resetting straight to it would free the list just extended.
    static_cast<void>(headers.release());
    headers.reset(grown);
  }
  if (headers) require(refused, curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()));
  if (!options.range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, options.range.c_str());
  if (!options.userAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent.c_str());
  // With 0, a redirect is itself the answer: a 302 comes back as Ok with status 302.
  if (options.redirects > 0) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(options.redirects));
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }
  Mime form;
  // Parts win over `form`: when there are any, the form text is not sent.
  if (body != nullptr && !body->parts.empty()) {
    form.reset(curl_mime_init(curl));
    if (!form) require(refused, CURLE_OUT_OF_MEMORY);
    for (const auto& [name, text] : body->parts) {
      if (!form) break;
      curl_mimepart* part = curl_mime_addpart(form.get());
      if (part == nullptr) {
        require(refused, CURLE_OUT_OF_MEMORY);
        break;
      }
      require(refused, curl_mime_name(part, name.c_str()));
      // The explicit size lets a part contain null bytes.
      require(refused, curl_mime_data(part, text.c_str(), text.size()));
    }
    if (form) require(refused, curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get()));
  } else if (body != nullptr) {
    // libcurl keeps its own copy of the text.
    require(refused, curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->form.size())));
    // The size has to be set first: this call copies that many bytes, and without it would stop at
    // the first null byte.
    require(refused, curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body->form.c_str()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // A refused address, port, header or body ends the request here, before anything goes out.
  if (refused != CURLE_OK) {
    transfer.answer.outcome = outcomeOfLibraryCode(refused);
    transfer.answer.detail = curl_easy_strerror(refused);
    return transfer.answer;
  }
  return perform(curl, transfer);
}

HttpAnswer HttpSession::connectOnly(const std::string& url, long port) {
  Transfer transfer;
  // A handle of its own: the connection is made for this question only and closed with it.
  CURL* curl = library_.ok() ? curl_easy_init() : nullptr;
  if (curl == nullptr) {
    transfer.answer.outcome = HttpOutcome::InitFailed;
    return transfer.answer;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (port != 0) curl_easy_setopt(curl, CURLOPT_PORT, port);
  curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  HttpAnswer answer = perform(curl, transfer);
  curl_easy_cleanup(curl);
  return answer;
}

// Adds the settings common to requests and the probe, runs the transfer and gathers the answer. It
// has to follow the reset in request(), which would wipe these options.
HttpAnswer HttpSession::perform(void* handle, Transfer& transfer) {
  CURL* curl = static_cast<CURL*>(handle);
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // The callers run on worker threads: no signals for time-outs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  // A limit of zero or less leaves its option unset below.
  const long stall = static_cast<long>(limits_.stallTime.count());
  const long total = static_cast<long>(limits_.totalTime.count());
  if (stall > 0) {
    // A server that accepts and then stays silent must not hold the caller for ever.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall);
  }
  if (total > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, total);
  // The shorter limit also bounds connecting: 60 s with the defaults of 60 and 120. If either is
  // off, libcurl's own connect limit stays.
  if (stall > 0 && total > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, std::min(stall, total));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  const CURLcode code = curl_easy_perform(curl);
  // The buffer is on this stack frame while the session's handle lives on, so it is detached
  // before returning.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

  HttpAnswer answer = std::move(transfer.answer);
  // The flags come first because after a deliberate stop `code` says no more than that writing
  // failed.
  if (transfer.tooLarge) answer.outcome = HttpOutcome::TooLarge;
  else if (transfer.notPartial) answer.outcome = HttpOutcome::NotPartial;
  else answer.outcome = outcomeOfLibraryCode(code);
  // The buffer holds the specific message; when libcurl left it empty, the general text for the
  // code stands in.
  if (code != CURLE_OK) answer.detail = error[0] != '\0' ? error : curl_easy_strerror(code);
  // No usable status line passed through onHeader, so libcurl's own record is asked; it is 0 as
  // well when no reply came.
  if (answer.status == 0) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    answer.status = status;
  }
  const char* effective = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    // The string belongs to the handle, so it is copied before connectOnly() frees that handle.
    answer.url = effective;
  }
  return answer;
}

}  // namespace kestrin
