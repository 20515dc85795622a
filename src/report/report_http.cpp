#include "report/report_http.h"

#include <curl/curl.h>

#include <memory>

namespace kestrin {
namespace {

constexpr long kTransferTimeoutSeconds = 25;

// libcurl's global state for the length of one transfer.
class CurlGlobal {
 public:
  CurlGlobal() : ok_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
  ~CurlGlobal() {
    if (ok_) curl_global_cleanup();
  }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

// The reply is not used; it is consumed so that nothing reaches standard output.
size_t discardReply(char*, size_t size, size_t count, void*) { return size * count; }

HeaderList headerList(std::initializer_list<const char*> lines) {
  HeaderList list;
  for (const char* line : lines) {
    curl_slist* grown = curl_slist_append(list.get(), line);
    if (grown == nullptr) return {};
    list.release();
    list.reset(grown);
  }
  return list;
}

// Options both transports set; false when libcurl refuses one of them.
bool setCommonOptions(CURL* easy, const std::string& url, std::uint16_t port,
                      curl_slist* headers) {
  if (curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) != CURLE_OK) return false;
  if (port != 80 && curl_easy_setopt(easy, CURLOPT_PORT, static_cast<long>(port)) != CURLE_OK)
    return false;
  if (curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) != CURLE_OK) return false;
  if (curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L) != CURLE_OK) return false;
  if (curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discardReply) != CURLE_OK) return false;
  // No signals from name resolution time-outs: the engine runs other threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
  return true;
}

}  // namespace

ReportTransferResult postReportForm(const std::string& url, std::uint16_t port,
                                    const UsageReport& report) {
  CurlGlobal global;
  if (!global.ok()) return ReportTransferResult::Failed;
  Easy easy(curl_easy_init());
  if (!easy) return ReportTransferResult::Failed;
  HeaderList headers = headerList({"Expect:", "User-Agent: KestrinInstaller"});
  if (!headers) return ReportTransferResult::Failed;
  if (!setCommonOptions(easy.get(), url, port, headers.get())) return ReportTransferResult::Failed;
  // COPYPOSTFIELDS: libcurl keeps its own copy of the body.
  const std::string body = reportFormBody(report);
  curl_easy_setopt(easy.get(), CURLOPT_COPYPOSTFIELDS, body.c_str());
  const CURLcode result = curl_easy_perform(easy.get());
  easy.reset();
  headers.reset();
  return result == CURLE_OK ? ReportTransferResult::Sent : ReportTransferResult::Failed;
}

ReportTransferResult postReportMultipart(const std::string& url, std::uint16_t port,
                                         const UsageReport& report) {
  CurlGlobal global;
  if (!global.ok()) return ReportTransferResult::Failed;
  Easy easy(curl_easy_init());
  if (!easy) return ReportTransferResult::Failed;
  Mime form(curl_mime_init(easy.get()));
  if (!form) return ReportTransferResult::Failed;
  // One part per field, in record order: its name and its decimal text. The mime API
  // puts on the wire what the older curl_formadd form did.
  for (const auto& [name, value] : reportFields(report)) {
    curl_mimepart* part = curl_mime_addpart(form.get());
    if (part == nullptr) return ReportTransferResult::Failed;
    curl_mime_name(part, name);
    curl_mime_data(part, value.c_str(), CURL_ZERO_TERMINATED);
  }
  HeaderList headers = headerList({"Expect:"});
  if (!headers) return ReportTransferResult::Failed;
  if (!setCommonOptions(easy.get(), url, port, headers.get())) return ReportTransferResult::Failed;
  if (curl_easy_setopt(easy.get(), CURLOPT_MIMEPOST, form.get()) != CURLE_OK) return ReportTransferResult::Failed;
  const CURLcode result = curl_easy_perform(easy.get());
  easy.reset();
  form.reset();
  headers.reset();
  return result == CURLE_OK ? ReportTransferResult::Sent : ReportTransferResult::Failed;
}

}  // namespace kestrin
