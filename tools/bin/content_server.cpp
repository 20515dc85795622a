// Serves a configuration document on 127.0.0.1 until interrupted.
//   content_server TORRENT_FILE [settings.KEY=VALUE | config.KEY=VALUE]...
// Prints the base URL on the first line of standard output.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "content_server.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: content_server TORRENT_FILE [settings.KEY=VALUE|config.KEY=VALUE]...\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "content_server: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string torrent((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // Block the stop signals before any thread starts, then wait for one of them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  kestrin::tools::ContentServer server(torrent);
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    const auto dot = arg.find('.');
    if (eq == std::string::npos || dot == std::string::npos || dot > eq) {
      std::cerr << "content_server: ignoring " << arg << "\n";
      continue;
    }
    const std::string group = arg.substr(0, dot);
    const std::string key = arg.substr(dot + 1, eq - dot - 1);
    const std::string value = arg.substr(eq + 1);
    if (group == "settings") server.setSetting(key, value);
    else if (group == "config") server.setPolicy(key, value);
    else std::cerr << "content_server: ignoring " << arg << "\n";
  }
  std::cout << server.baseUrl() << std::endl;

  int received = 0;
  sigwait(&stopSignals, &received);
  server.stop();
  return 0;
}
