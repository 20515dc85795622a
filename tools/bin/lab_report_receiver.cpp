// The publisher's report server for the launch-day lab: takes usage reports by HTTP on
// ADDRESS:PORT and by UDP on the same port, until SIGINT or SIGTERM (at most MAX_SECONDS).
//
//   lab_report_receiver ADDRESS PORT STATE_FILE [MAX_SECONDS]
//
// Prints "LISTENING" once both sockets are open; rewrites STATE_FILE every 200 ms with
// "reports=N".
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "report_receiver.h"
#include "state_file.h"
#include "common/stop_signals.h"

using namespace kestrin::tools;
using kestrin::StopSignals;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: lab_report_receiver ADDRESS PORT STATE_FILE [MAX_SECONDS]\n";
    return 2;
  }
  const StopSignals stop;
  const auto port = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10));
  const long maxSeconds = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 7200;
  try {
    ReportReceiver receiver(argv[1], port, port);
    std::cout << "LISTENING" << std::endl;
    const auto report = [&] { replaceFile(argv[3], "reports=" + std::to_string(receiver.reportCount()) + "\n"); };
    for (long tick = 0; tick < maxSeconds * 5; ++tick) {
      report();
      if (stop.wait(std::chrono::milliseconds(200))) break;
    }
    report();
  } catch (const std::exception& error) {
    std::cerr << "lab_report_receiver: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
