// The UDP transport against a real receiver on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "datagram_receiver.h"
#include "report/report_datagram.h"
#include "report/send_usage_report.h"
#include "sample_usage_report.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

TEST(ReportDatagram, SendsFiveIdenticalJsonDatagramsAbout100msApart) {
  tools::DatagramReceiver receiver;
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(sendReportDatagram("127.0.0.1", receiver.port(), sampleUsageReport()),
            ReportTransferResult::Sent);
  // The transport sleeps after each send, also after the last one.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 500ms);
  const auto got = receiver.waitFor(5, 2s);
  ASSERT_EQ(got.size(), 5u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].bytes, reportJson(sampleUsageReport())) << "datagram " << i;
    if (i > 0) {
      EXPECT_GE(got[i].arrived - got[i - 1].arrived, 50ms) << "gap before " << i;
    }
  }
  EXPECT_GE(got.back().arrived - got.front().arrived, 350ms);
}

TEST(ReportDatagram, UnresolvableHostFailsBeforeAnyDatagram) {
  tools::DatagramReceiver receiver;
  EXPECT_EQ(sendReportDatagram("no-such-host.invalid", receiver.port(), sampleUsageReport()),
            ReportTransferResult::Failed);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(receiver.datagrams().empty());
}

TEST(ReportDatagram, SendUsageReportPicksUdpOnlyWhenAskedExactly) {
  struct Case {
    const char* protocol;
    bool hostSet;
    std::size_t expected;
  };
  const Case cases[] = {{"udp", true, 5}, {"udp", false, 0}, {"Udp", true, 0}, {"UDP", true, 0}};
  for (const auto& c : cases) {
    tools::DatagramReceiver receiver;
    ReportSettings settings;
    settings.protocol = c.protocol;
    settings.host = c.hostSet ? "127.0.0.1" : "";
    settings.port = receiver.port();
    EXPECT_EQ(sendUsageReport(settings, sampleUsageReport()), UsageReportResult::Ok) << c.protocol;
    // A wrong protocol sends nothing; a short wait shows no straggler arrives.
    const auto got = receiver.waitFor(c.expected == 0 ? 1 : c.expected, c.expected == 0 ? 300ms : 2s);
    EXPECT_EQ(got.size(), c.expected) << c.protocol << " host " << c.hostSet;
  }
}

}  // namespace
}  // namespace kestrin
