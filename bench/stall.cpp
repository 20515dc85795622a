// How the progress moves, not only how long it takes: downloads one payload of SIZE MiB
// (default 64) with the engine, polled as the window polls it (every 200 ms), from a
// loopback swarm like the demo's (a seeder over forced RC4 found through a tracker on
// 127.0.0.1 and a web seed on 127.0.0.2, 256 KiB pieces, neither held back), with the document's defaults and with
// the recommended settings. For each run it prints the time, the stalls (2 s or more
// without a byte while incomplete: how many, the longest, in all), where the bytes came
// from, and for how many polls a web seed and a peer connection were waiting for upload
// quota (libtorrent's bandwidth limiter holding back what they have to send: requests).
//
// Usage: bench_stall [SIZE_MIB] [--rounds N] — in a private network namespace:
//   unshare --net --map-root-user bash -c 'ip link set lo up && exec "$@"' x build/release/bench/bench_stall 200
//
// Rounds alternate the order of the runs. The figures count polls and bytes; the times
// depend on the machine's load, which the benchmark prints beside them.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "bare_download.h"
#include "content_server.h"
#include "engine/content_server.h"
#include "engine/download_engine.h"
#include "publish/recommended_document.h"
#include "seeder.h"
#include "torrent_maker.h"
#include "tracker.h"
#include "web_seed.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kestrin;

namespace {

constexpr auto kPoll = 200ms;
constexpr auto kStall = 2s;  // no byte for this long counts as a stall

struct Run {
  const char* sources;   // "seeder + web seed", "web seed", "seeder"
  const char* document;  // "defaults", "recommended"
};

struct Figures {
  bool ok = false;
  double seconds = 0;
  int stalls = 0;
  double longestStall = 0;
  double stalled = 0;  // seconds in all
  std::int64_t fromWebSeed = 0;
  std::int64_t fromSeeder = 0;
  int webSeedWaits = 0;  // polls that saw a web seed waiting for upload quota
  int peerWaits = 0;     // polls that saw a peer waiting for upload quota
};

// The limiter's hold on the job's connections at this moment.
void countWaits(DownloadEngine& engine, Figures& f) {
  const lt::torrent_handle handle = engine.handle();
  if (!handle.is_valid()) return;
  std::vector<lt::peer_info> peers;
  try {
    handle.get_peer_info(peers);
  } catch (const std::exception&) {
    return;
  }
  bool webSeed = false, peer = false;
  for (const lt::peer_info& p : peers) {
    if (!(p.write_state & lt::peer_info::bw_limit)) continue;
    (p.connection_type == lt::peer_info::standard_bittorrent ? peer : webSeed) = true;
  }
  f.webSeedWaits += webSeed;
  f.peerWaits += peer;
}

Figures download(const std::string& torrent, const fs::path& folder, bool recommended,
                 const tools::WebSeed& webSeed, const tools::Seeder& seeder, std::chrono::seconds timeout) {
  fs::create_directories(folder);
  tools::ContentServer server(torrent);
  // docs/recommended-config.json's settings and config values (its upRate of 0 among
  // them); the defaults are the document's own.
  if (recommended) server.setOverrides(kestrin::publish::recommendedOverrides());
  Figures f;
  DownloadEngine engine;
  if (engine.init(server.baseUrl(), kestrin::configDocumentPath(1)) != EngineResult::Ok) return f;
  const std::int64_t webSeedBefore = webSeed.bytesServed();
  const std::int64_t seederBefore = seeder.uploadedBytes();
  const auto began = std::chrono::steady_clock::now();
  if (engine.start(folder.string()) != EngineResult::Ok) return f;

  const auto deadline = began + timeout;
  std::int64_t lastDone = 0;
  auto lastGrowth = began;
  bool inStall = false;
  for (;;) {
    const JobSnapshot snapshot = engine.poll();
    const auto now = std::chrono::steady_clock::now();
    if (snapshot.complete) break;
    if (now > deadline) return f;
    countWaits(engine, f);
    if (snapshot.status.totalDone != lastDone) {
      lastDone = snapshot.status.totalDone;
      lastGrowth = now;
      inStall = false;
    } else if (lastDone > 0) {
      const double still = std::chrono::duration<double>(now - lastGrowth).count();
      if (still >= std::chrono::duration<double>(kStall).count()) {
        if (!inStall) ++f.stalls;
        inStall = true;
        f.longestStall = std::max(f.longestStall, still);
      }
    }
    if (inStall) f.stalled += std::chrono::duration<double>(kPoll).count();
    std::this_thread::sleep_for(kPoll);
  }
  f.seconds = bench::secondsSince(began);
  f.fromWebSeed = webSeed.bytesServed() - webSeedBefore;
  f.fromSeeder = seeder.uploadedBytes() - seederBefore;
  f.ok = true;
  return f;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void printRow(const Run& run, const Figures& f, double mebibytes) {
  char name[64];
  std::snprintf(name, sizeof name, "%s, %s", run.sources, run.document);
  if (!f.ok) {
    std::printf("%-32s FAILED (load %s)\n", name, loadAverage().c_str());
    return;
  }
  std::printf("%-32s %7.1f s %6.1f MB/s %6d %7.1f s %7.1f s %8.1f %8.1f %6d %6d   %s\n", name, f.seconds,
              mebibytes * 1.048576 / f.seconds, f.stalls, f.longestStall, f.stalled,
              static_cast<double>(f.fromWebSeed) / 1048576.0, static_cast<double>(f.fromSeeder) / 1048576.0,
              f.webSeedWaits, f.peerWaits, loadAverage().c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  long sizeMiB = 64;
  int rounds = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (std::atol(arg.c_str()) > 0) sizeMiB = std::atol(arg.c_str());
    else {
      std::fprintf(stderr, "usage: bench_stall [SIZE_MIB] [--rounds N]\n");
      return 2;
    }
  }
  if (rounds <= 0) return 2;
  const fs::path root = fs::temp_directory_path() / ("kestrin-stall-" + std::to_string(::getpid()));
  const fs::path seedDir = root / "seed";
  if (!tools::writePayload(seedDir / "Setup.exe", static_cast<std::uint64_t>(sizeMiB) << 20)) {
    std::fprintf(stderr, "cannot write the payload under %s\n", root.c_str());
    return 1;
  }

  tools::Tracker tracker;
  tools::WebSeed webSeed(seedDir, "127.0.0.2");  // the publisher's web host, apart from the peer
  const auto torrentFor = [&](bool peer, bool web) {
    tools::TorrentOptions options{seedDir / "Setup.exe", 256 * 1024, {}, {}};
    if (peer) options.trackers = {tracker.announceUrl()};
    if (web) options.webSeeds = {webSeed.urlFor("Setup.exe")};
    return tools::makeTorrent(options);
  };
  // One info dictionary for all three: the seeder seeds it whatever the announce list is.
  const std::string both = torrentFor(true, true);
  const std::string webAlone = torrentFor(false, true);
  const std::string seederAlone = torrentFor(true, false);
  tools::Seeder seeder(both, seedDir, {.utp = false});
  if (!seeder.start() || !tracker.waitForPeer(seeder.port(), 30s)) {
    std::fprintf(stderr, "the seeder did not start\n");
    return 1;
  }

  const Run runs[] = {{"seeder + web seed", "defaults"}, {"seeder + web seed", "recommended"},
                      {"web seed", "defaults"},          {"web seed", "recommended"},
                      {"seeder", "defaults"},            {"seeder", "recommended"}};
  const auto timeout = std::chrono::seconds(120 + sizeMiB * 2);
  std::printf("payload %ld MiB, 256 KiB pieces; polled every 200 ms; a stall: 2 s or more without a byte\n",
              sizeMiB);
  std::printf("%-32s %9s %11s %6s %9s %9s %8s %8s %6s %6s   %s\n", "run (sources, document)", "time",
              "rate", "stalls", "longest", "stalled", "web MiB", "peer MiB", "w.wait", "p.wait",
              "load after");
  int counter = 0;
  for (int round = 0; round < rounds; ++round) {
    const int n = static_cast<int>(std::size(runs));
    for (int k = 0; k < n; ++k) {
      const Run& run = runs[round % 2 == 0 ? k : n - 1 - k];
      const std::string sources = run.sources;
      const std::string& torrent = sources == "web seed" ? webAlone : sources == "seeder" ? seederAlone : both;
      const fs::path folder = root / ("run" + std::to_string(counter++));
      const Figures f = download(torrent, folder, std::string(run.document) == "recommended", webSeed, seeder,
                                 timeout);
      printRow(run, f, static_cast<double>(sizeMiB));
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  }
  seeder.stop();
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
