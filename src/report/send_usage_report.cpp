#include "report/send_usage_report.h"

#include <string>

#include "report/report_datagram.h"
#include "report/report_http.h"

namespace kestrin {

UsageReport usageReportFor(const DownloadPolicy& policy, const lt::torrent_status& status) {
  UsageReport report;
  report.Type = policy.reportType;
  report.ID = policy.reportID;
  report.activeTime = static_cast<std::int32_t>(status.active_duration.count());
  report.seedingTime = static_cast<std::int32_t>(status.seeding_duration.count());
  report.allTimeUpload = status.all_time_upload;
  report.allTimeDownload = status.all_time_download;
  report.totalDone = status.total_done;
  report.downloadFromUrlSeeds = 0;
  return report;
}

int sendUsageReport(const DownloadPolicy& policy, const UsageReport& report) {
  if (policy.reportHost.empty()) return kUsageReportOk;
  ReportTransferResult sent = kReportSent;
  if (policy.reportProtocol == "http") {
    sent = postReportForm(policy.reportHost, policy.reportPort, report);
  } else if (policy.reportProtocol == "udp") {
    sent = sendReportDatagram(std::to_string(policy.reportPort), policy.reportHost, report);
  } else if (policy.reportProtocol == "httpMultiPart") {
    sent = postReportMultipart(report, policy.reportHost, policy.reportPort);
  }
  return sent == kReportSent ? kUsageReportOk : kUsageReportSendFailed;
}

}  // namespace kestrin
