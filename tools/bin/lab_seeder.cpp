// A publisher's seeder for the launch-day lab: seeds one torrent with forced RC4 on TCP
// from ADDRESS:PORT until SIGINT or SIGTERM (at most MAX_SECONDS). Its link's shaping
// caps its rate; the session itself is unlimited.
//
//   lab_seeder TORRENT FOLDER ADDRESS PORT STATE_FILE [MAX_SECONDS [super]]
//
// "super": super-seeding (each peer is offered pieces that no other peer was offered).
//
// Prints "SEEDING" once the torrent seeds. Rewrites STATE_FILE every second, and once
// more when stopping, with "uploaded=N" (payload bytes).
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "seeder.h"
#include "state_file.h"
#include "stop_signals.h"

using namespace kestrin::tools;

int main(int argc, char** argv) {
  if (argc < 6) {
    std::cerr << "usage: lab_seeder TORRENT FOLDER ADDRESS PORT STATE_FILE [MAX_SECONDS [super]]\n";
    return 2;
  }
  const StopSignals stop;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string torrent((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string stateFile = argv[5];
  const long maxSeconds = argc > 6 ? std::strtol(argv[6], nullptr, 10) : 7200;

  SeederOptions options;
  options.utp = false;  // the engine speaks TCP only
  options.listenAddress = argv[3];
  options.listenPort = static_cast<std::uint16_t>(std::strtoul(argv[4], nullptr, 10));
  options.superSeeding = argc > 7 && std::string(argv[7]) == "super";
  Seeder seeder(torrent, argv[2], options);
  if (torrent.empty() || !seeder.start()) {
    std::cerr << "lab_seeder: cannot seed " << argv[1] << " from " << argv[2] << "\n";
    return 1;
  }
  std::cout << "SEEDING" << std::endl;
  const auto report = [&] { replaceFile(stateFile, "uploaded=" + std::to_string(seeder.uploadedBytes()) + "\n"); };
  for (long second = 0; second < maxSeconds; ++second) {
    report();
    if (stop.wait(std::chrono::seconds(1))) break;
  }
  seeder.stop();
  report();
  return 0;
}
