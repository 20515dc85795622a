#pragma once
// One report with a value in every field the texts carry, for the report tests.
#include "report/usage_report.h"

namespace kestrin {

inline UsageReport sampleUsageReport() {
  UsageReport r;
  r.Type = 3;
  r.ID = 7;
  r.activeTime = 100;
  r.seedingTime = 0;
  r.allTimeUpload = 5;
  r.allTimeDownload = 2048;
  r.totalDone = 2048;
  return r;
}

}  // namespace kestrin
