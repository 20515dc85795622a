// What the publisher puts on its servers for the launch-day lab.
//
//   lab_publish torrent INSTALLER TORRENT_OUT TRACKER_URL WEB_SEED_URL PIECE_KIB
//       writes a v1-only torrent of INSTALLER in pieces of PIECE_KIB, announced to
//       TRACKER_URL with the web seed WEB_SEED_URL, and prints its v1 info-hash (40 hex
//       digits) for the tracker's whitelist;
//   lab_publish piece-kib BYTES
//       prints the piece size the publisher's `kestrin-publish make` chooses for an
//       installer of BYTES, in KiB;
//   lab_publish document TORRENT DOCUMENT_OUT [settings.KEY=VALUE | config.KEY=VALUE]...
//       writes the configuration document carrying TORRENT and those overrides, as the
//       content server serves it, for a static web server to serve. A key the
//       downloader does not read is refused (exit code 2): it would pass it over, and a
//       crowd served it would measure the downloader as it is.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <libtorrent/hex.hpp>
#include <libtorrent/torrent_info.hpp>

#include "publish/document_writing.h"
#include "publish/piece_size.h"
#include "state_file.h"
#include "torrent_maker.h"

using namespace kestrin::tools;

namespace {

std::string fileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int writeTorrent(int argc, char** argv) {
  if (argc != 7) return 2;
  TorrentOptions options;
  options.content = argv[2];
  options.pieceSize = std::atoi(argv[6]) * 1024;
  if (options.pieceSize < 16 * 1024 || (options.pieceSize & (options.pieceSize - 1)) != 0) return 2;
  options.trackers = {argv[4]};
  options.webSeeds = {argv[5]};
  const std::string torrent = makeTorrent(options);
  if (torrent.empty() || !replaceFile(argv[3], torrent)) {
    std::cerr << "lab_publish: cannot make a torrent of " << argv[2] << "\n";
    return 1;
  }
  try {
    const lt::torrent_info info(torrent, lt::from_span);
    std::cout << lt::aux::to_hex(info.info_hashes().v1) << "\n";
  } catch (const std::exception& error) {
    std::cerr << "lab_publish: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

int writeDocument(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string torrent = fileBytes(argv[2]);
  kestrin::publish::DocumentOverrides overrides;
  for (int i = 4; i < argc; ++i) {
    const std::string why = kestrin::publish::addOverride(argv[i], overrides);
    if (!why.empty()) {
      std::cerr << "lab_publish: " << argv[i] << ": " << why << "\n";
      return 2;
    }
  }
  if (torrent.empty() || !replaceFile(argv[3], kestrin::publish::documentText(torrent, overrides))) {
    std::cerr << "lab_publish: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}

int printPieceKib(int argc, char** argv) {
  if (argc != 3) return 2;
  char* end = nullptr;
  const unsigned long long bytes = std::strtoull(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0') return 2;
  std::cout << kestrin::publish::pieceSizeFor(bytes) / 1024 << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  int result = 2;
  if (mode == "torrent") result = writeTorrent(argc, argv);
  else if (mode == "document") result = writeDocument(argc, argv);
  else if (mode == "piece-kib") result = printPieceKib(argc, argv);
  if (result == 2)
    std::cerr << "usage: lab_publish torrent INSTALLER TORRENT_OUT TRACKER_URL WEB_SEED_URL PIECE_KIB\n"
                 "       lab_publish document TORRENT DOCUMENT_OUT [settings.K=V|config.K=V]...\n"
                 "       lab_publish piece-kib BYTES\n";
  return result;
}
