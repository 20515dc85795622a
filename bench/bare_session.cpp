// One download by a bare libtorrent session, as a row of scripts/bench: the torrent file's
// content into FOLDER, over TCP (or uTP) with forced RC4, the memory-mapped disk I/O of the
// library's defaults (or posix disk I/O). Prints the seconds from adding the torrent until
// it seeds; exits 1 on failure or when TIMEOUT_S passes first. The caller measures CPU and
// memory of the whole process. Run it in a private network namespace.
// --document FILE: the engine's session for that served document instead (like for like
// with the engine, without the engine's own code); --utp and --posix do not apply then.
//
// Usage: bench_bare_session TORRENT FOLDER [TIMEOUT_S] [--utp] [--posix] [--document FILE]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "bare_download.h"

using namespace kestrin::bench;

namespace {

std::string fileText(const char* file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: bench_bare_session TORRENT FOLDER [TIMEOUT_S] [--utp] [--posix] [--document FILE]\n");
    return 2;
  }
  long timeoutSeconds = 600;
  Transport transport = Transport::tcp;
  Disk disk = Disk::mmap;
  const char* documentFile = nullptr;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--document" && i + 1 < argc) documentFile = argv[++i];
    else if (arg == "--utp") transport = Transport::utp;
    else if (arg == "--posix") disk = Disk::posix;
    else if (std::atol(arg.c_str()) > 0) timeoutSeconds = std::atol(arg.c_str());
    else {
      std::fprintf(stderr, "bench_bare_session: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  const std::string torrent = fileText(argv[1]);
  const std::string document = documentFile != nullptr ? fileText(documentFile) : std::string();
  if (torrent.empty() || (documentFile != nullptr && document.empty())) {
    std::fprintf(stderr, "bench_bare_session: cannot read %s\n", torrent.empty() ? argv[1] : documentFile);
    return 1;
  }
  const std::chrono::seconds timeout(timeoutSeconds);
  const double seconds = documentFile != nullptr ? engineSessionDownload(document, torrent, argv[2], timeout)
                                                 : bareDownload(torrent, argv[2], timeout, transport, disk);
  if (seconds < 0) {
    std::fprintf(stderr, "bench_bare_session: the download failed or timed out\n");
    return 1;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}
