#include "report/report_datagram.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <exception>
#include <string>
#include <thread>

namespace kestrin {

namespace {
constexpr int kDatagramCount = 5;
constexpr std::chrono::milliseconds kDatagramGap{100};
}  // namespace

ReportTransferResult sendReportDatagram(const std::string& host, std::uint16_t port,
                                        const UsageReport& report) {
  namespace ip = boost::asio::ip;
  try {
    boost::asio::io_context io;
    ip::udp::resolver resolver(io);
    // Names are looked up only when the machine has an IPv4 address configured. glibc
    // does not count loopback, so a literal address (which needs no lookup) is taken as
    // it stands: a report to 127.0.0.1 also works on a machine with loopback only.
    boost::system::error_code literal;
    ip::make_address_v4(host, literal);
    const auto flags = literal ? ip::udp::resolver::address_configured
                               : ip::udp::resolver::numeric_host;
    const auto endpoints = resolver.resolve(ip::udp::v4(), host, std::to_string(port), flags);
    const ip::udp::endpoint target = endpoints.begin()->endpoint();
    ip::udp::socket socket(io);
    socket.open(ip::udp::v4());
    const std::string text = reportJson(report);
    for (int i = 0; i < kDatagramCount; ++i) {
      socket.send_to(boost::asio::buffer(text), target);
      std::this_thread::sleep_for(kDatagramGap);
    }
    socket.close();
    return ReportTransferResult::Sent;
  } catch (const std::exception&) {
    return ReportTransferResult::Failed;
  }
}

}  // namespace kestrin
