#pragma once
// The statistics record of one run and its two text forms.
#include <array>
#include <cstdint>
#include <string>

namespace kestrin {

// Result of one report transport.
enum class ReportTransferResult : int { Sent = 0, Failed = 1 };

// Field names are the names used on the wire, in this order.
struct UsageReport {
  std::int32_t Type = 0;
  std::int32_t ID = 0;
  std::int32_t activeTime = 0;   // seconds the torrent has been active
  std::int32_t seedingTime = 0;  // seconds it has been seeding
  std::int64_t allTimeUpload = 0;
  std::int64_t allTimeDownload = 0;
  std::int64_t totalDone = 0;
  std::int64_t downloadFromUrlSeeds = 0;  // always 0
};

// One field on the wire: its name and its value as plain decimal text.
struct ReportField {
  const char* name;
  std::string value;
};

// The eight fields in record order.
std::array<ReportField, 8> reportFields(const UsageReport& report);

// "Type=3&ID=7&activeTime=100&...&downloadFromUrlSeeds=0": nothing needs escaping.
std::string reportFormBody(const UsageReport& report);

// The report as indented JSON, every value a string, every line ended by "\n":
// {
//     "report":
//     {
//         "Type": "3",
//         ...
//         "downloadFromUrlSeeds": "0"
//     }
// }
std::string reportJson(const UsageReport& report);

}  // namespace kestrin
