#include <exception>

#include "engine/download_engine.h"
#include "report/send_usage_report.h"

namespace kestrin {

int sendUsageReport(DownloadEngine& engine) {
  const DownloadPolicy policy = engine.policy();
  lt::torrent_status status;
  try {
    status = engine.handle().status();
  } catch (const std::exception&) {
    // No job in the session: the counters stay 0.
  }
  return sendUsageReport(policy, usageReportFor(policy, status));
}

}  // namespace kestrin
