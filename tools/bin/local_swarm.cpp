// A whole loopback swarm for one installer, for the end-to-end tests and the demo:
// a tracker, a seeding peer, a web seed, a report receiver and the content server whose
// document carries the torrent and points the report at the receiver. The web seed
// listens on 127.0.0.2, the rest on 127.0.0.1: a publisher's web host apart from the
// peers, as the player meets them.
//
//   local_swarm INSTALLER [--no-peer] [--no-web-seed] [--seed-rate BYTES_PER_S] [--tcp-only]
//               [--dial-back] [--state FILE] [--torrent-out FILE] [--document-out FILE]
//               [--document KIND]
//               [--torrent FILE] [settings.KEY=VALUE | config.KEY=VALUE]...
//
// --document KIND serves a hostile form of the document instead (hostile_document.h).
// --torrent FILE serves that torrent, announced to the swarm's tracker, instead of one
// made from INSTALLER; the peer seeds it from INSTALLER's folder, file i named "<i>".
//
// Prints "WEB_SEED=<URL of the installer>" and then "CONTENT_SERVER=<base URL>" once
// everything is up (the seeder's announce answered by the tracker), then runs until SIGINT
// or SIGTERM (at most an hour). With --state, rewrites FILE every 200 ms with the figures
// "reports=N uploaded=N webseed=N webseed_requests=N webseed_request_min=N
// webseed_request_median=N webseed_request_max=N" (bytes: what the web seed served, and
// the lengths of the ranges it was asked for, 0 before the first), which the tests and
// the demo read. --torrent-out writes the torrent of the document to FILE, for other
// clients, and --document-out the document as served (the benchmark's like-for-like
// session reads it); --tcp-only keeps the seeder off uTP.
// --dial-back makes the seeder connect to every client that announces, at once: for
// clients that refuse peer addresses at 127.x from a tracker (transmission does).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <libtorrent/address.hpp>
#include <libtorrent/socket.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>

#include "content_server.h"
#include "hostile_document.h"
#include "report_receiver.h"
#include "seeder.h"
#include "state_file.h"
#include "common/stop_signals.h"
#include "publish/document_writing.h"
#include "torrent_maker.h"
#include "tracker.h"
#include "web_seed.h"

namespace fs = std::filesystem;
using namespace kestrin::tools;
using kestrin::StopSignals;

namespace {

void writeState(const fs::path& file, std::size_t reports, std::int64_t uploaded,
                const WebSeed& webSeed) {
  std::vector<std::int64_t> lengths = webSeed.requestLengths();
  std::sort(lengths.begin(), lengths.end());
  // The i-th shortest request; 0 when there has been none.
  const auto at = [&](std::size_t i) { return lengths.empty() ? std::int64_t{0} : lengths[i]; };
  replaceFile(file, "reports=" + std::to_string(reports) + " uploaded=" + std::to_string(uploaded) +
                        " webseed=" + std::to_string(webSeed.bytesServed()) +
                        " webseed_requests=" + std::to_string(lengths.size()) +
                        " webseed_request_min=" + std::to_string(at(0)) +
                        " webseed_request_median=" + std::to_string(at(lengths.size() / 2)) +
                        " webseed_request_max=" + std::to_string(at(lengths.size() - 1)) +
                        "\n");
}

// Connects the seeder to every client port announced since the last call.
void dialNewClients(const Tracker& tracker, Seeder& seeder, std::set<std::uint16_t>& dialed) {
  const lt::torrent_handle handle = seeder.handle();
  if (!handle.is_valid()) return;
  for (const Announce& a : tracker.announces()) {
    if (a.port == 0 || a.port == seeder.port() || a.event == "stopped") continue;
    if (!dialed.insert(a.port).second) continue;
    try {
      handle.connect_peer(lt::tcp::endpoint(lt::make_address_v4("127.0.0.1"), a.port));
    } catch (const std::exception&) {
    }
  }
}

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes bytes to file for another program of the run; false, said on stderr, when it
// cannot.
bool writeOut(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  if (out.flush()) return true;
  std::cerr << "local_swarm: cannot write " << file << "\n";
  return false;
}

// The torrent's bytes with its announce URL replaced; the info dictionary, and with it
// every path and the info hash, stays byte for byte. Empty when it is no torrent.
std::string announcedTo(const std::string& torrent, const std::string& announceUrl) {
  lt::error_code error;
  const lt::bdecode_node root = lt::bdecode(torrent, error);
  if (error || root.type() != lt::bdecode_node::dict_t) return {};
  lt::entry edited(root);
  edited["announce"] = announceUrl;
  std::string bytes;
  lt::bencode(std::back_inserter(bytes), edited);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: local_swarm INSTALLER [--no-peer] [--no-web-seed] [--seed-rate N] "
                 "[--tcp-only] [--dial-back] [--state FILE] [--torrent-out FILE] [--document-out FILE] "
                 "[--document KIND] [--torrent FILE] [settings.KEY=VALUE|config.KEY=VALUE]...\n";
    return 2;
  }
  const fs::path installer = fs::absolute(argv[1]);
  bool withPeer = true;
  bool withWebSeed = true;
  bool seederUtp = true;
  bool dialBack = false;
  std::optional<fs::path> stateFile;
  std::optional<fs::path> torrentOut;
  std::optional<fs::path> documentOut;
  int seedRate = 0;
  std::string documentKind;
  std::optional<fs::path> torrentFile;
  kestrin::publish::DocumentOverrides overrides;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-peer") withPeer = false;
    else if (arg == "--no-web-seed") withWebSeed = false;
    else if (arg == "--tcp-only") seederUtp = false;
    else if (arg == "--dial-back") dialBack = true;
    else if (arg == "--state" && i + 1 < argc) stateFile = argv[++i];
    else if (arg == "--torrent-out" && i + 1 < argc) torrentOut = argv[++i];
    else if (arg == "--document-out" && i + 1 < argc) documentOut = argv[++i];
    else if (arg == "--seed-rate" && i + 1 < argc) seedRate = std::atoi(argv[++i]);
    else if (arg == "--document" && i + 1 < argc) documentKind = argv[++i];
    else if (arg == "--torrent" && i + 1 < argc) torrentFile = argv[++i];
    else if (arg.find('=') != std::string::npos) {
      // A key the downloader does not read would be passed over, and the test would
      // measure the downloader without it.
      const std::string why = kestrin::publish::addOverride(arg, overrides);
      if (!why.empty()) {
        std::cerr << "local_swarm: " << arg << ": " << why << "\n";
        return 2;
      }
    } else std::cerr << "local_swarm: ignoring " << arg << "\n";
  }

  // Before any thread starts: the stop signals are blocked and taken by stop.wait only.
  const StopSignals stop;

  Tracker tracker;
  WebSeed webSeed(installer.parent_path(), "127.0.0.2");
  ReportReceiver receiver;

  TorrentOptions options;
  options.content = installer;
  options.pieceSize = 256 * 1024;
  options.trackers = {tracker.announceUrl()};
  if (withWebSeed) options.webSeeds = {webSeed.urlFor(installer.filename().string())};
  const std::string torrent = torrentFile
                                  ? announcedTo(fileBytes(*torrentFile), tracker.announceUrl())
                                  : makeTorrent(options);
  if (torrent.empty()) {
    std::cerr << "local_swarm: cannot read " << (torrentFile ? *torrentFile : installer) << "\n";
    return 1;
  }
  if (torrentOut && !writeOut(*torrentOut, torrent)) return 1;

  std::unique_ptr<Seeder> seeder;
  if (withPeer) {
    SeederOptions seederOptions;
    seederOptions.uploadRateLimit = seedRate;
    seederOptions.utp = seederUtp;
    seederOptions.filesByIndex = torrentFile.has_value();
    seeder = std::make_unique<Seeder>(torrent, installer.parent_path(), seederOptions);
    if (!seeder->start() || !tracker.waitForPeer(seeder->port(), std::chrono::seconds(20))) {
      std::cerr << "local_swarm: the seeder did not come up\n";
      return 1;
    }
  }

  ContentServer content(torrent);
  content.setPolicy("reportHost", receiver.url());
  content.setOverrides(overrides);
  if (documentOut && !writeOut(*documentOut, content.document())) return 1;
  std::cout << "WEB_SEED=" << webSeed.urlFor(installer.filename().string()) << "\n";
  if (!documentKind.empty()) {
    auto body = hostileDocument(documentKind, content.document());
    if (!body) {
      std::cerr << "local_swarm: no document of kind " << documentKind << "\n";
      return 2;
    }
    content.setBody(std::move(body));
  }
  std::cout << "CONTENT_SERVER=" << content.baseUrl() << std::endl;

  std::set<std::uint16_t> dialed;
  for (int tick = 0; tick < 5 * 3600; ++tick) {
    if (dialBack && seeder) dialNewClients(tracker, *seeder, dialed);
    if (stateFile)
      writeState(*stateFile, receiver.reportCount(), seeder ? seeder->uploadedBytes() : 0, webSeed);
    if (stop.wait(std::chrono::milliseconds(200))) break;
  }
  if (seeder) seeder->stop();
  return 0;
}
