// One download by a bare libtorrent session, as a row of scripts/bench: the torrent file's
// content into FOLDER, over TCP (or uTP) with forced RC4, the memory-mapped disk I/O of the
// library's defaults (or posix disk I/O). Prints the seconds from adding the torrent until
// it seeds; exits 1 on failure or when TIMEOUT_S passes first. The caller measures CPU and
// memory of the whole process. Run it in a private network namespace.
//
// Usage: bench_bare_session TORRENT FOLDER [TIMEOUT_S] [--utp] [--posix]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "bare_download.h"

using namespace kestrin::bench;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_bare_session TORRENT FOLDER [TIMEOUT_S] [--utp] [--posix]\n");
    return 2;
  }
  long timeoutSeconds = 600;
  Transport transport = Transport::tcp;
  Disk disk = Disk::mmap;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--utp") transport = Transport::utp;
    else if (arg == "--posix") disk = Disk::posix;
    else if (std::atol(arg.c_str()) > 0) timeoutSeconds = std::atol(arg.c_str());
    else {
      std::fprintf(stderr, "bench_bare_session: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string torrent{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (torrent.empty()) {
    std::fprintf(stderr, "bench_bare_session: cannot read %s\n", argv[1]);
    return 1;
  }
  const double seconds =
      bareDownload(torrent, argv[2], std::chrono::seconds(timeoutSeconds), transport, disk);
  if (seconds < 0) {
    std::fprintf(stderr, "bench_bare_session: the download failed or timed out\n");
    return 1;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}
