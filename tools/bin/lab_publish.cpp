// What the publisher puts on its servers for the launch-day lab.
//
//   lab_publish torrent INSTALLER TORRENT_OUT TRACKER_URL WEB_SEED_URL [PIECE_KIB]
//       writes a v1-only torrent of INSTALLER (pieces of PIECE_KIB, default 256 KiB) announced to TRACKER_URL
//       with the web seed WEB_SEED_URL, and prints its v1 info-hash (40 hex digits) for
//       the tracker's whitelist;
//   lab_publish document TORRENT DOCUMENT_OUT [settings.KEY=VALUE | config.KEY=VALUE]...
//       writes the configuration document carrying TORRENT and those overrides, as the
//       content server serves it, for a static web server to serve.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

#include <libtorrent/hex.hpp>
#include <libtorrent/torrent_info.hpp>

#include "configuration_document.h"
#include "state_file.h"
#include "torrent_maker.h"

using namespace kestrin::tools;

namespace {

std::string fileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int writeTorrent(int argc, char** argv) {
  if (argc != 6 && argc != 7) return 2;
  TorrentOptions options;
  options.content = argv[2];
  options.pieceSize = (argc == 7 ? std::atoi(argv[6]) : 256) * 1024;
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
  std::map<std::string, std::string> settings;
  std::map<std::string, std::string> policy;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto dot = arg.find('.');
    const auto equals = arg.find('=');
    if (dot == std::string::npos || equals == std::string::npos || equals < dot) return 2;
    const std::string group = arg.substr(0, dot);
    const std::string key = arg.substr(dot + 1, equals - dot - 1);
    if (group == "settings") settings[key] = arg.substr(equals + 1);
    else if (group == "config") policy[key] = arg.substr(equals + 1);
    else return 2;
  }
  if (torrent.empty() || !replaceFile(argv[3], configurationDocument(torrent, settings, policy))) {
    std::cerr << "lab_publish: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  int result = 2;
  if (mode == "torrent") result = writeTorrent(argc, argv);
  else if (mode == "document") result = writeDocument(argc, argv);
  if (result == 2)
    std::cerr << "usage: lab_publish torrent INSTALLER TORRENT_OUT TRACKER_URL WEB_SEED_URL [PIECE_KIB]\n"
                 "       lab_publish document TORRENT DOCUMENT_OUT [settings.K=V|config.K=V]...\n";
  return result;
}
