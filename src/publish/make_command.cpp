// kestrin-publish make INSTALLER --tracker URL... --web-seed URL... --out DIR
//     [--piece-size KIB] [--set settings.KEY=VALUE | config.KEY=VALUE]...
//     [--players N] [--line DOWN/UP] [--webseed-mbit W] [--seeders-mbit S]
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "publish/command_line.h"
#include "publish/commands.h"
#include "publish/crowd_model.h"
#include "publish/document_review.h"
#include "publish/document_writing.h"
#include "publish/piece_size.h"
#include "publish/recommended_document.h"
#include "publish/torrent_making.h"
#include "publish/torrent_review.h"

namespace kestrin::publish {
namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: kestrin-publish make INSTALLER --tracker URL... --web-seed URL... --out DIR\n"
    "         [--piece-size KIB] [--set settings.KEY=VALUE|config.KEY=VALUE]...\n"
    "         [--players N] [--line DOWN/UP] [--webseed-mbit W] [--seeders-mbit S]\n";
constexpr const char* kDocumentPath = "games/arvik/seed/arvik.php";

bool startsWithAny(const std::string& url, std::initializer_list<const char*> schemes) {
  for (const char* scheme : schemes) {
    if (url.rfind(scheme, 0) == 0 && url.size() > std::string(scheme).size()) return true;
  }
  return false;
}

// Writes beside the target, then renames: a reader never sees half a file.
bool writeFile(const fs::path& path, const std::string& bytes) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  const fs::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) return false;
  }
  fs::rename(partial, path, error);
  return !error;
}

std::string forecastLine(const CrowdForecast& f) {
  char text[200];
  std::snprintf(text, sizeof text, "T* %.0f s; ramp %.0f s; p50 %.0f s (%.2f T*), p90 %.0f s (%.2f T*); the publisher serves %.1f %% of the bytes",
                f.tStar, f.ramp, f.p50, f.p50 / f.tStar, f.p90, f.p90 / f.tStar, 100 * f.publisherShare);
  return text;
}

}  // namespace

int runMakeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Arguments parsed = parseArguments(
      args, {"--tracker", "--web-seed", "--out", "--piece-size", "--set", "--players", "--line", "--webseed-mbit", "--seeders-mbit"}, {});
  const auto fail = [&](const std::string& why) {
    err << "kestrin-publish make: " << why << "\n" << kUsage;
    return kExitTrouble;
  };
  if (!parsed.error.empty()) return fail(parsed.error);
  if (parsed.positional.size() != 1) return fail("give one installer file");
  if (parsed.value("--out").empty()) return fail("give the output folder with --out");

  const fs::path installer = parsed.positional[0];
  std::error_code error;
  if (!fs::is_regular_file(installer, error) || fs::file_size(installer, error) == 0) {
    return fail(installer.string() + " is not a file with something in it");
  }
  const auto trackers = parsed.values.count("--tracker") ? parsed.values.at("--tracker") : std::vector<std::string>{};
  const auto webSeeds = parsed.values.count("--web-seed") ? parsed.values.at("--web-seed") : std::vector<std::string>{};
  for (const std::string& url : trackers) {
    if (!startsWithAny(url, {"http://", "https://", "udp://"})) return fail("--tracker " + url + ": an http, https or udp URL");
  }
  for (const std::string& url : webSeeds) {
    if (!startsWithAny(url, {"http://", "https://"})) return fail("--web-seed " + url + ": an http or https URL");
  }
  if (trackers.empty() && webSeeds.empty()) return fail("give at least one --tracker or --web-seed");

  // The crowd the summary speaks of.
  Crowd crowd;
  long long players = 1000;
  double webSeedMbit = 20, seedersMbit = 40, downMbit = 40, upMbit = 8;
  const std::string line = parsed.value("--line", "40/8");
  const auto slash = line.find('/');
  if (!readNumber(parsed.value("--players", "1000"), players) || players < 1 ||
      !readNumber(parsed.value("--webseed-mbit", "20"), webSeedMbit) || webSeedMbit < 0 ||
      !readNumber(parsed.value("--seeders-mbit", "40"), seedersMbit) || seedersMbit < 0 ||
      slash == std::string::npos || !readNumber(line.substr(0, slash), downMbit) ||
      !readNumber(line.substr(slash + 1), upMbit) || downMbit <= 0 || upMbit <= 0) {
    return fail("--players, --line DOWN/UP, --webseed-mbit and --seeders-mbit take positive numbers");
  }

  TorrentRecipe recipe;
  recipe.content = fs::absolute(installer);
  recipe.trackers = trackers;
  recipe.webSeeds = webSeeds;
  recipe.creator = "kestrin-publish 1.0.0";
  const std::uint64_t size = fs::file_size(installer, error);
  recipe.pieceBytes = pieceSizeFor(size);
  std::string pieceWhy = "the piece size for installers of this size";
  if (parsed.has("--piece-size")) {
    long long kib = 0;
    if (!readNumber(parsed.value("--piece-size"), kib) || kib < 16 || kib > 16384 || (kib & (kib - 1)) != 0) {
      return fail("--piece-size takes KiB, a power of two from 16 to 16384");
    }
    recipe.pieceBytes = static_cast<int>(kib * 1024);
    pieceWhy = "--piece-size";
  }

  DocumentOverrides overrides = recommendedOverrides();
  const auto sets = parsed.values.count("--set") ? parsed.values.at("--set") : std::vector<std::string>{};
  for (const std::string& set : sets) {
    const std::string why = addOverride(set, overrides);
    if (!why.empty()) return fail("--set " + set + ": " + why);
  }

  std::string torrent;
  switch (makeTorrent(recipe, torrent)) {
    case TorrentMaking::Made: break;
    case TorrentMaking::BadPieceSize: return fail("the piece size must be a power of two of 16 KiB or more");
    case TorrentMaking::NoContent: return fail(installer.string() + " holds nothing to put in a torrent");
    case TorrentMaking::ReadFailed: return fail("cannot read " + installer.string() + " to hash it");
  }

  // What make writes is what the downloader reads: its own parser says so, or nothing is
  // written.
  const std::string document = documentText(torrent, overrides);
  const DocumentReview review = reviewDocument(document);
  bool refused = !review.usable;
  for (const Finding& f : review.findings.list()) refused = refused || f.severity == Severity::Error;
  if (refused) {
    for (const Finding& f : review.findings.list()) {
      if (f.severity == Severity::Error) err << "kestrin-publish make: " << f.topic << ": " << f.message << "\n";
    }
    return kExitTrouble;
  }

  const fs::path folder = parsed.value("--out");
  const fs::path torrentFile = folder / (installer.filename().string() + ".torrent");
  const fs::path documentFile = folder / kDocumentPath;
  const fs::path hashFile = folder / "info-hash";
  const std::string infoHash = infoHashHex(*review.torrent);
  if (!writeFile(torrentFile, torrent) || !writeFile(documentFile, document) ||
      !writeFile(hashFile, infoHash + "\n")) {
    err << "kestrin-publish make: cannot write into " << folder.string() << "\n";
    return kExitTrouble;
  }

  const lt::torrent_info& info = *review.torrent;
  out << "torrent:   " << torrentFile.string() << ": v1, " << byteSize(static_cast<double>(info.total_size()))
      << " in " << info.num_pieces() << " pieces of " << byteSize(info.piece_length()) << " (" << pieceWhy << ")\n";
  out << "info-hash: " << infoHash << " (also in " << hashFile.string() << ", for a tracker's whitelist)\n";
  out << "document:  " << documentFile.string() << ": the recommended settings"
      << (sets.empty() ? std::string() : ", " + std::to_string(sets.size()) + " set with --set")
      << "; serve it as /" << kDocumentPath << "\n";
  for (const Finding& f : review.findings.list()) {
    if (f.severity == Severity::Warning) out << "note:      " << f.topic << ": " << f.message << "\n";
  }

  crowd.players = static_cast<double>(players);
  crowd.sizeBytes = static_cast<double>(info.total_size());
  crowd.pieceBytes = info.piece_length();
  crowd.downBps = downMbit * 1e6;
  crowd.upBps = upMbit * 1e6;
  crowd.webSeedBps = webSeedMbit * 1e6;
  crowd.seedersBps = seedersMbit * 1e6;
  const std::int32_t upRate = review.document.policy.upRate;
  const bool capped = upRate > 0 && upRate * 8.0 < crowd.upBps;
  Crowd asServed = crowd;
  if (capped) asServed.upBps = upRate * 8.0;
  out << "crowd:     " << players << " players on " << line << " Mbit/s lines, web seed " << webSeedMbit
      << " Mbit/s, seeders " << seedersMbit << " Mbit/s in all"
      << (capped ? ", players' upload held to upRate " + std::to_string(upRate) + " bytes/s" : std::string()) << ":\n";
  out << "           " << forecastLine(forecast(asServed)) << "\n";
  if (capped) out << "           with upRate 0 instead: " << forecastLine(forecast(crowd)) << "\n";
  out << "           (the lab's model, docs/launch-day-model.md, fitted to crowds of 10 to 50 players;\n"
         "           players leave when done, as with seedingDuration 0)\n";
  return 0;
}

}  // namespace kestrin::publish
