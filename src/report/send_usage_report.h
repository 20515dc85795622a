#pragma once
// Sends the one usage report of a run by the transport the policy names.
#include <libtorrent/torrent_status.hpp>

#include "engine/download_policy.h"
#include "report/usage_report.h"

namespace kestrin {

// sendUsageReport's results.
inline constexpr int kUsageReportOk = 0;          // sent, or nothing to send
inline constexpr int kUsageReportSendFailed = 2;  // the chosen transport failed

// The record for a job: Type and ID from the policy, the counters from its status.
UsageReport usageReportFor(const DownloadPolicy& policy, const lt::torrent_status& status);

// Sends report as policy.reportProtocol says ("http", "udp" or "httpMultiPart", case
// included); nothing when reportHost is empty or the protocol is another text.
int sendUsageReport(const DownloadPolicy& policy, const UsageReport& report);

}  // namespace kestrin
