#pragma once
// Sends the one usage report of a run by the transport the settings name.
#include "report/report_settings.h"
#include "report/usage_report.h"

namespace kestrin {

// sendUsageReport's results.
inline constexpr int kUsageReportOk = 0;          // sent, or nothing to send
inline constexpr int kUsageReportSendFailed = 2;  // the chosen transport failed

// Sends report as settings.protocol says ("http", "udp" or "httpMultiPart", case
// included); nothing when settings.host is empty or the protocol is another text.
int sendUsageReport(const ReportSettings& settings, const UsageReport& report);

}  // namespace kestrin
