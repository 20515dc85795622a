#pragma once
// The two HTTP report transports, on the program's HTTP client (common/http_session.h).
// Each initialises libcurl for itself and releases it before returning (libcurl counts
// the initialisations). Replies are read and dropped.
#include <cstdint>
#include <string>

#include "report/usage_report.h"

namespace kestrin {

// POST of reportFormBody as application/x-www-form-urlencoded to url, with the
// headers "Expect:" and "User-Agent: KestrinInstaller". A port other than 80
// overrides the URL's port. 25 s time-out.
ReportTransferResult postReportForm(const std::string& url, std::uint16_t port,
                                    const UsageReport& report);

// POST of a multipart/form-data form, one part per field in record order, with the
// header "Expect:" only (no user agent). Port as above.
ReportTransferResult postReportMultipart(const std::string& url, std::uint16_t port,
                                         const UsageReport& report);

}  // namespace kestrin
