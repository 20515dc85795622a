#pragma once
#include <cstdint>
#include <string>

namespace kestrin {

// The download and reporting policy of the configuration document
// (keys under configuration.config). Defaults are the document's.
struct DownloadPolicy {
  std::int32_t upRate = 102400;           // bytes/s while the job runs; <= 0: unlimited
  std::int32_t downRate = 0;              // bytes/s; <= 0: unlimited
  std::int32_t webSeedRate = 0;           // bytes/s from the web seeds in all; <= 0: unlimited
  std::int32_t upBackground = 10240;      // bytes/s during background seeding
  std::int32_t maxUploadBackground = 2;   // upload slots while seeding; < 0: unlimited
  std::int32_t seedingDuration = 0;       // seconds of background seeding after completion
  bool uploadWhenInstalling = false;      // kept, unused
  std::string reportHost;                 // empty: no report
  std::uint16_t reportPort = 80;
  std::string reportProtocol = "http";    // "http", "udp" or "httpMultiPart"
  std::int32_t reportType = 2;
  std::int32_t reportID = 1;
  bool reportNotFinish = false;           // report a job that ends incomplete too

  bool operator==(const DownloadPolicy&) const = default;
};

}  // namespace kestrin
