/*
 * Copies the policy and the torrent's status into the two structures report/ takes; nothing is
 * sent from here.
 */
#include "engine/job_report.h"

namespace kestrin {

ReportSettings reportSettingsFor(const DownloadPolicy& policy) {
  ReportSettings settings;
  settings.host = policy.reportHost;
  settings.port = policy.reportPort;
  settings.protocol = policy.reportProtocol;
  return settings;
}

UsageReport usageReportFor(const DownloadPolicy& policy, const lt::torrent_status& status) {
  UsageReport report;
  report.Type = policy.reportType;
  report.ID = policy.reportID;
  // The library's durations count whole seconds, narrowed here to the report's 32 bits.
  report.activeTime = static_cast<std::int32_t>(status.active_duration.count());
  report.seedingTime = static_cast<std::int32_t>(status.seeding_duration.count());
  // Taken as given: the status must already be settled, since the library's own all-time counters
  // lag until its next tick.
  report.allTimeUpload = status.all_time_upload;
  report.allTimeDownload = status.all_time_download;
  report.totalDone = status.total_done;
  report.downloadFromUrlSeeds = 0;
  return report;
}

}  // namespace kestrin
