#include "report/usage_report.h"

namespace kestrin {

std::array<ReportField, 8> reportFields(const UsageReport& r) {
  return {{{"Type", std::to_string(r.Type)},
           {"ID", std::to_string(r.ID)},
           {"activeTime", std::to_string(r.activeTime)},
           {"seedingTime", std::to_string(r.seedingTime)},
           {"allTimeUpload", std::to_string(r.allTimeUpload)},
           {"allTimeDownload", std::to_string(r.allTimeDownload)},
           {"totalDone", std::to_string(r.totalDone)},
           {"downloadFromUrlSeeds", std::to_string(r.downloadFromUrlSeeds)}}};
}

std::string reportFormBody(const UsageReport& report) {
  std::string body;
  for (const auto& [name, value] : reportFields(report)) {
    if (!body.empty()) body += '&';
    body += name;
    body += '=';
    body += value;
  }
  return body;
}

// The report server reads the layout that older Boost.PropertyTree JSON writers
// produced (the opening brace of "report" on its own line). Boost 1.74's writer puts it
// on the member's line, so the text is laid out here; names and values (decimal digits
// and '-') never need escaping.
std::string reportJson(const UsageReport& report) {
  const auto all = reportFields(report);
  std::string json = "{\n    \"report\":\n    {\n";
  for (std::size_t i = 0; i < all.size(); ++i) {
    json += "        \"";
    json += all[i].name;
    json += "\": \"";
    json += all[i].value;
    json += '"';
    if (i + 1 < all.size()) json += ',';
    json += '\n';
  }
  json += "    }\n}\n";
  return json;
}

}  // namespace kestrin
