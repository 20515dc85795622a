// kestrin-publish: the publisher's side of the delivery. make writes the installer's
// torrent and the configuration document, check looks at what the servers really serve,
// seed runs a seeder. See kestrin-publish(1).
#include <iostream>
#include <string>
#include <vector>

#include "publish/commands.h"

namespace {

constexpr const char* kUsage =
    "usage: kestrin-publish make INSTALLER --tracker URL... --web-seed URL... --out DIR [options]\n"
    "       kestrin-publish check URL [--full] [--json] [--timeout SECONDS] [--save DIR]\n"
    "       kestrin-publish seed TORRENT FOLDER [options]\n"
    "See kestrin-publish(1).\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  const std::vector<std::string> args(argv + (argc > 1 ? 2 : 1), argv + argc);
  try {
    if (verb == "make") return kestrin::publish::runMakeCommand(args, std::cout, std::cerr);
    if (verb == "check") return kestrin::publish::runCheckCommand(args, std::cout, std::cerr);
    if (verb == "seed") return kestrin::publish::runSeedCommand(args, std::cout, std::cerr);
  } catch (const std::exception& error) {
    // Out of memory, a folder that vanished: the verbs turn what they expect into
    // messages of their own.
    std::cerr << "kestrin-publish " << verb << ": " << error.what() << "\n";
    return kestrin::publish::kExitTrouble;
  }
  if (verb == "--help" || verb == "-h" || verb == "help") {
    std::cout << kUsage;
    return 0;
  }
  std::cerr << kUsage;
  return kestrin::publish::kExitTrouble;
}
