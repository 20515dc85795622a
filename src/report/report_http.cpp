#include "report/report_http.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "common/http_session.h"

namespace kestrin {
namespace {

// The whole transfer, connection included; no other bound. The reply is read and
// dropped, whatever its size.
constexpr std::chrono::seconds kTransferTimeout{25};

ReportTransferResult postReport(const std::string& url, std::uint16_t port, const HttpPost& body,
                                std::vector<std::string> headers) {
  // libcurl's set-up for this transfer alone, counted, released before returning.
  HttpSession session(HttpLimits{0, std::chrono::seconds(0), kTransferTimeout});
  HttpRequestOptions options;
  // A port other than 80 overrides the URL's; with 80 the URL's own (or its scheme's).
  if (port != 80) options.port = port;
  options.headers = std::move(headers);
  options.discardBody = true;
  return session.post(url, body, options).outcome == HttpOutcome::Ok ? ReportTransferResult::Sent
                                                                       : ReportTransferResult::Failed;
}

}  // namespace

ReportTransferResult postReportForm(const std::string& url, std::uint16_t port,
                                    const UsageReport& report) {
  return postReport(url, port, HttpPost{reportFormBody(report), {}},
                    {"Expect:", "User-Agent: KestrinInstaller"});
}

ReportTransferResult postReportMultipart(const std::string& url, std::uint16_t port,
                                         const UsageReport& report) {
  // One part per field, in record order: its name and its decimal text. The mime API
  // puts on the wire what the older curl_formadd form did.
  HttpPost form;
  for (const auto& [name, value] : reportFields(report)) form.parts.emplace_back(name, value);
  return postReport(url, port, form, {"Expect:"});
}

}  // namespace kestrin
