// Times downloading one payload of SIZE MiB (default 1024) into an empty folder:
//   engine  <- one local seeder over forced RC4 (found through a local tracker, TCP)
//   engine  <- a local web seed
//   bare libtorrent session with the same peer settings over TCP, from the same two sources,
//   with the default memory-mapped disk I/O and with posix disk I/O
//   bare libtorrent session over uTP, when --utp is given (slow on loopback)
//   cp of the payload (the disk's ceiling)
// and prints wall time, MB/s, CPU seconds and peak memory of each.
//
// Usage: bench_download [SIZE_MIB] [--utp] — run it in a private network namespace:
//   unshare --net --map-root-user bash -c 'ip link set lo up && exec "$@"' x build/release/bench/bench_download 256
//
// The sources run in a process of their own, each measured download in a fresh child
// process, so the CPU and memory figures are the downloader's alone.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>


#include "bare_download.h"
#include "content_server.h"
#include "engine/content_server.h"
#include "engine/download_engine.h"
#include "seeder.h"
#include "torrent_maker.h"
#include "tracker.h"
#include "web_seed.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kestrin;
using namespace kestrin::bench;

namespace {

struct Figures {
  bool ok = false;
  double wallSeconds = 0;
  double cpuSeconds = 0;
  double peakMiB = 0;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs one measured download in a child process; work returns the wall seconds, or a
// negative value on failure. CPU and peak memory are the child's own.
Figures measure(const std::function<double()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Figures f;
    f.wallSeconds = work();
    f.ok = f.wallSeconds >= 0;
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    f.cpuSeconds = seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
                   seconds(children.ru_stime);
    f.peakMiB = static_cast<double>(std::max(self.ru_maxrss, children.ru_maxrss)) / 1024.0;
    [[maybe_unused]] auto n = ::write(fds[1], &f, sizeof f);
    ::_exit(0);
  }
  ::close(fds[1]);
  Figures f;
  if (::read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f.ok = false;
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return f;
}

double engineDownload(const std::string& torrent, const fs::path& folder, std::chrono::seconds timeout) {
  fs::create_directories(folder);
  tools::ContentServer server(torrent);
  DownloadEngine engine;
  if (engine.init(server.baseUrl(), kestrin::configDocumentPath(1)) != EngineResult::Ok) return -1;
  const auto began = std::chrono::steady_clock::now();
  if (engine.start(folder.string()) != EngineResult::Ok) return -1;
  // Polled as the window polls it: one snapshot every 200 ms.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!engine.poll().complete) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(200ms);
  }
  return secondsSince(began);
}

double copyFile(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  std::string a = from.string(), b = to.string();
  char cp[] = "cp";
  char* argv[] = {cp, a.data(), b.data(), nullptr};
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? secondsSince(began) : -1;
}

// The sources, in a process of their own: tracker + seeder, and a web seed. Writes the
// tracker's announce URL and the web seed's file URL to out, then serves until in closes.
void runSources(const fs::path& seedDir, int in, int out) {
  tools::Tracker tracker;
  tools::WebSeed webSeed(seedDir);
  std::string line = tracker.announceUrl() + "\n" + webSeed.urlFor("Setup.exe") + "\n";
  [[maybe_unused]] auto n = ::write(out, line.data(), line.size());
  // The seeder needs the torrent that names this tracker: the parent sends it back.
  std::string torrent;
  char buffer[65536];
  ssize_t got = 0;
  std::uint64_t size = 0;
  if (::read(in, &size, sizeof size) != sizeof size) ::_exit(1);
  while (torrent.size() < size && (got = ::read(in, buffer, sizeof buffer)) > 0) torrent.append(buffer, got);
  // The seeder accepts uTP as well as TCP, as the peers players meet do: which transport
  // a download runs over is the downloader's own choice.
  tools::Seeder seeder(torrent, seedDir, {.utp = true});
  const bool ok = seeder.start() && tracker.waitForPeer(seeder.port(), 30s);
  const char ready = ok ? 'y' : 'n';
  n = ::write(out, &ready, 1);
  while (::read(in, buffer, sizeof buffer) > 0) {
  }
  ::_exit(0);
}

void printRow(const char* name, const Figures& f, double mebibytes) {
  if (!f.ok) {
    std::printf("%-42s %10s\n", name, "FAILED");
    return;
  }
  std::printf("%-42s %8.2f s %9.1f MB/s %8.2f s %9.1f MiB\n", name, f.wallSeconds,
              mebibytes * 1.048576 / f.wallSeconds, f.cpuSeconds, f.peakMiB);
}

}  // namespace

int main(int argc, char** argv) {
  const long sizeMiB = argc > 1 ? std::atol(argv[1]) : 1024;
  const bool withUtp = argc > 2 && std::string(argv[2]) == "--utp";
  if (sizeMiB <= 0 || (argc > 2 && !withUtp) || argc > 3) {
    std::fprintf(stderr, "usage: bench_download [SIZE_MIB] [--utp]\n");
    return 2;
  }
  const fs::path root = fs::temp_directory_path() / ("kestrin-bench-" + std::to_string(::getpid()));
  const fs::path seedDir = root / "seed";
  std::printf("payload: %ld MiB\n", sizeMiB);
  if (!tools::writePayload(seedDir / "Setup.exe", static_cast<std::uint64_t>(sizeMiB) << 20)) {
    std::fprintf(stderr, "cannot write the payload under %s\n", root.c_str());
    return 1;
  }

  int toSources[2], fromSources[2];
  if (::pipe(toSources) != 0 || ::pipe(fromSources) != 0) return 1;
  const pid_t sources = ::fork();
  if (sources == 0) {
    ::close(toSources[1]);
    ::close(fromSources[0]);
    runSources(seedDir, toSources[0], fromSources[1]);
  }
  ::close(toSources[0]);
  ::close(fromSources[1]);
  std::string urls;
  char c = 0;
  int lines = 0;
  while (lines < 2 && ::read(fromSources[0], &c, 1) == 1) {
    urls += c;
    if (c == '\n') ++lines;
  }
  const std::string announce = urls.substr(0, urls.find('\n'));
  const std::string webSeedUrl = urls.substr(urls.find('\n') + 1, urls.size() - urls.find('\n') - 2);

  const int pieceSize = 1 << 20;
  tools::TorrentOptions peerSpec{seedDir / "Setup.exe", pieceSize, {announce}, {}};
  tools::TorrentOptions webSpec{seedDir / "Setup.exe", pieceSize, {}, {webSeedUrl}};
  const std::string peerTorrent = tools::makeTorrent(peerSpec);
  const std::string webTorrent = tools::makeTorrent(webSpec);
  const std::uint64_t length = peerTorrent.size();
  if (::write(toSources[1], &length, sizeof length) != sizeof length ||
      ::write(toSources[1], peerTorrent.data(), length) != static_cast<ssize_t>(length) ||
      ::read(fromSources[0], &c, 1) != 1 || c != 'y') {
    std::fprintf(stderr, "the seeder did not start\n");
    return 1;
  }

  const auto timeout = std::chrono::seconds(60 + sizeMiB);
  std::printf("%-42s %10s %14s %10s %13s\n", "run", "wall", "rate", "CPU", "peak memory");
  printRow("cp (disk ceiling)", measure([&] { return copyFile(seedDir / "Setup.exe", root / "cp" / "Setup.exe"); }),
           static_cast<double>(sizeMiB));
  printRow("engine <- seeder (RC4)",
           measure([&] { return engineDownload(peerTorrent, root / "engine-peer", timeout); }),
           static_cast<double>(sizeMiB));
  printRow("bare libtorrent <- seeder (RC4, TCP)",
           measure([&] {
             return bareDownload(peerTorrent, root / "bare-peer", timeout, Transport::tcp, Disk::mmap);
           }),
           static_cast<double>(sizeMiB));
  printRow("bare, posix disk I/O <- seeder (RC4, TCP)",
           measure([&] {
             return bareDownload(peerTorrent, root / "bare-posix", timeout, Transport::tcp, Disk::posix);
           }),
           static_cast<double>(sizeMiB));
  if (withUtp) {
    printRow("bare libtorrent <- seeder (RC4, uTP)",
             measure([&] {
               return bareDownload(peerTorrent, root / "bare-utp", timeout, Transport::utp, Disk::mmap);
             }),
             static_cast<double>(sizeMiB));
  }
  printRow("engine <- web seed",
           measure([&] { return engineDownload(webTorrent, root / "engine-web", timeout); }),
           static_cast<double>(sizeMiB));
  printRow("bare libtorrent <- web seed",
           measure([&] {
             return bareDownload(webTorrent, root / "bare-web", timeout, Transport::tcp, Disk::mmap);
           }),
           static_cast<double>(sizeMiB));

  ::close(toSources[1]);
  ::waitpid(sources, nullptr, 0);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
