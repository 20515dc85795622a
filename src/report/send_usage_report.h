#pragma once
// Sends the one usage report of a run by the transport the settings name.
#include "report/report_settings.h"
#include "report/usage_report.h"

namespace kestrin {

// sendUsageReport's results.
enum class UsageReportResult : int {
  Ok = 0,          // sent, or nothing to send
  SendFailed = 2,  // the chosen transport failed
};

// The three transports take the same arguments in the same order: the host (or URL),
// the port, the report.
// Sends report as settings.protocol says ("http", "udp" or "httpMultiPart", case
// included); nothing when settings.host is empty or the protocol is another text.
UsageReportResult sendUsageReport(const ReportSettings& settings, const UsageReport& report);

}  // namespace kestrin
