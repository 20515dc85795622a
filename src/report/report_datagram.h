#pragma once
// The UDP report transport: the JSON text of the report, five times.
#include <cstdint>
#include <string>

#include "report/usage_report.h"

namespace kestrin {

// Resolves host (IPv4 only, address-configured; a literal IPv4 address is taken as it
// stands) with port, as decimal text, as the service, then sends
// reportJson as one datagram five times, 100 ms apart. A failed resolution, open or send
// ends it at once with ReportTransferResult::Failed; no exception leaves it.
ReportTransferResult sendReportDatagram(const std::string& host, std::uint16_t port,
                                        const UsageReport& report);

}  // namespace kestrin
