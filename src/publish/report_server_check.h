#pragma once
// Whether the report server of the document's policy takes a connection, as the
// downloader would reach it, without sending a report.
#include <chrono>

#include "engine/download_policy.h"
#include "publish/findings.h"

namespace kestrin::publish {

void checkReportServer(const DownloadPolicy& policy, std::chrono::seconds timeout, Findings& findings);

}  // namespace kestrin::publish
