// Writes a payload file of pseudo-random bytes and a torrent of it.
//   make_torrent PAYLOAD_FILE SIZE_BYTES TORRENT_FILE [WEB_SEED_URL]...
#include <fstream>
#include <iostream>
#include <string>

#include "torrent_maker.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: make_torrent PAYLOAD_FILE SIZE_BYTES TORRENT_FILE [WEB_SEED_URL]...\n";
    return 2;
  }
  const std::filesystem::path payload = argv[1];
  const std::uint64_t size = std::stoull(argv[2]);
  if (!kestrin::tools::writePayload(payload, size)) {
    std::cerr << "make_torrent: cannot write " << payload << "\n";
    return 1;
  }
  kestrin::tools::TorrentOptions options;
  options.content = payload;
  for (int i = 4; i < argc; ++i) options.webSeeds.emplace_back(argv[i]);
  const std::string torrent = kestrin::tools::makeTorrent(options);
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  if (torrent.empty() || !out.write(torrent.data(), static_cast<std::streamsize>(torrent.size()))) {
    std::cerr << "make_torrent: cannot make " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
