#include "publish/checks.h"

#include <fstream>
#include <variant>

#include "publish/document_fetch.h"
#include "publish/document_review.h"
#include "publish/report_server_check.h"
#include "publish/torrent_review.h"
#include "publish/tracker_check.h"
#include "publish/web_seed_check.h"

namespace kestrin::publish {
namespace {

bool save(const std::filesystem::path& folder, const char* name, const std::string& bytes, Findings& findings) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (out.flush()) return true;
  findings.add(Severity::Warning, "--save", "cannot write " + (folder / name).string());
  return false;
}

}  // namespace

CheckRun runCheck(const CheckOptions& options) {
  CheckRun run;
  FetchedDocument fetched = fetchDocument(options.base, options.timeout);
  run.documentUrl = fetched.url;
  run.findings.append(fetched.findings);
  if (!fetched.fetched) return run;
  if (!options.saveFolder.empty()) save(options.saveFolder, "document.json", fetched.body, run.findings);

  DocumentReview review = reviewDocument(fetched.body);
  if (!review.usable) {
    run.findings.append(review.findings);
    return run;
  }
  const lt::torrent_info& torrent = *review.torrent;
  run.documentUsable = true;
  run.torrent = {torrent.name(), torrent.total_size(), torrent.num_pieces(), torrent.piece_length(),
                 infoHashHex(torrent)};
  run.findings.add(Severity::Ok, "document",
                   "read by the downloader's own parser; torrent \"" + printable(torrent.name()) + "\", " +
                       byteSize(static_cast<double>(torrent.total_size())) + " in " +
                       std::to_string(torrent.num_pieces()) + " pieces of " +
                       byteSize(torrent.piece_length()) + ", info-hash " + run.torrent.infoHash);
  run.findings.append(review.findings);
  if (!options.saveFolder.empty()) save(options.saveFolder, "installer.torrent", review.document.torrentBytes, run.findings);

  WebSeedCheckOptions webSeeds;
  webSeeds.everyPiece = options.everyPiece;
  webSeeds.timeout = options.timeout;
  if (const SettingValue* agent = review.document.setting("user_agent")) {
    if (const auto* text = std::get_if<std::string>(agent)) webSeeds.userAgent = *text;
  }
  checkWebSeeds(torrent, webSeeds, run.findings);
  checkTrackers(torrent, options.timeout, run.findings);
  checkReportServer(review.document.policy, options.timeout, run.findings);
  return run;
}

}  // namespace kestrin::publish
