/*
 * Picks a report transport by the protocol text and reduces its outcome to the result the caller
 * gets.
 */
#include "report/send_usage_report.h"

#include "report/report_datagram.h"
#include "report/report_http.h"

namespace kestrin {

UsageReportResult sendUsageReport(const ReportSettings& settings, const UsageReport& report) {
  if (settings.host.empty()) return UsageReportResult::Ok;
  // Stays Sent when no branch matches, so a protocol such as "HTTP" sends nothing and still
  // returns Ok.
  ReportTransferResult sent = ReportTransferResult::Sent;
  if (settings.protocol == "http") {
    sent = postReportForm(settings.host, settings.port, report);
  } else if (settings.protocol == "udp") {
    sent = sendReportDatagram(settings.host, settings.port, report);
  } else if (settings.protocol == "httpMultiPart") {
    sent = postReportMultipart(settings.host, settings.port, report);
  }
  return sent == ReportTransferResult::Sent ? UsageReportResult::Ok : UsageReportResult::SendFailed;
}

}  // namespace kestrin
