#include "publish/check_output.h"

#include <nlohmann/json.hpp>

namespace kestrin::publish {

const char* severityName(Severity severity) {
  switch (severity) {
    case Severity::Ok: return "ok";
    case Severity::Info: return "info";
    case Severity::Warning: return "warning";
    case Severity::Error: return "error";
  }
  return "error";
}

namespace {

std::string plural(int n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

void printForPerson(const CheckRun& run, const std::string& base, std::ostream& out) {
  out << "check of " << base << "\n";
  for (const Finding& f : run.findings.list()) {
    std::string tag = std::string(severityName(f.severity)) + ":";
    tag.resize(9, ' ');
    out << tag << f.topic << ": " << f.message << "\n";
  }
  out << plural(run.findings.count(Severity::Error), "error") << ", "
      << plural(run.findings.count(Severity::Warning), "warning") << ": exit code " << run.findings.exitCode()
      << "\n";
}

void printAsJson(const CheckRun& run, const std::string& base, std::ostream& out) {
  nlohmann::ordered_json json;
  json["base"] = base;
  json["document_url"] = run.documentUrl;
  json["document_usable"] = run.documentUsable;
  if (run.documentUsable) {
    json["torrent"] = {{"name", run.torrent.name},
                       {"bytes", run.torrent.bytes},
                       {"pieces", run.torrent.pieces},
                       {"piece_bytes", run.torrent.pieceBytes},
                       {"info_hash", run.torrent.infoHash}};
  }
  nlohmann::ordered_json findings = nlohmann::ordered_json::array();
  for (const Finding& f : run.findings.list()) {
    findings.push_back({{"severity", severityName(f.severity)}, {"topic", f.topic}, {"message", f.message}});
  }
  json["findings"] = std::move(findings);
  json["errors"] = run.findings.count(Severity::Error);
  json["warnings"] = run.findings.count(Severity::Warning);
  json["exit_code"] = run.findings.exitCode();
  // Bytes that are not UTF-8 (a hostile torrent's names) are replaced, not refused.
  out << json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace kestrin::publish
