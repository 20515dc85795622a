#include "report/send_usage_report.h"

#include <string>

#include "report/report_datagram.h"
#include "report/report_http.h"

namespace kestrin {

int sendUsageReport(const ReportSettings& settings, const UsageReport& report) {
  if (settings.host.empty()) return kUsageReportOk;
  ReportTransferResult sent = kReportSent;
  if (settings.protocol == "http") {
    sent = postReportForm(settings.host, settings.port, report);
  } else if (settings.protocol == "udp") {
    sent = sendReportDatagram(std::to_string(settings.port), settings.host, report);
  } else if (settings.protocol == "httpMultiPart") {
    sent = postReportMultipart(report, settings.host, settings.port);
  }
  return sent == kReportSent ? kUsageReportOk : kUsageReportSendFailed;
}

}  // namespace kestrin
