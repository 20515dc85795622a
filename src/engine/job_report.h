#pragma once
// The job's usage report, as finish hands it to report/: the settings from the policy,
// the record from the job's status.
#include <libtorrent/torrent_status.hpp>

#include "engine/download_policy.h"
#include "report/report_settings.h"
#include "report/usage_report.h"

namespace kestrin {

ReportSettings reportSettingsFor(const DownloadPolicy& policy);

// Type and ID from the policy, the counters from the status (its all-time counters as
// the job settled them).
UsageReport usageReportFor(const DownloadPolicy& policy, const lt::torrent_status& status);

}  // namespace kestrin
