// The HTTP report transports against a real receiver on loopback.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "report/report_http.h"
#include "report/send_usage_report.h"
#include "report_receiver.h"
#include "sample_usage_report.h"

namespace kestrin {
namespace {

using tools::ReportReceiver;

std::string header(const tools::HttpRequest& request, const std::string& name) {
  const auto it = request.headers.find(name);
  return it == request.headers.end() ? "<none>" : it->second;
}

TEST(ReportHttp, FormPostCarriesTheBodyAndTheUserAgentWithoutExpect) {
  ReportReceiver receiver;
  ASSERT_EQ(postReportForm(receiver.url(), 80, sampleUsageReport()), ReportTransferResult::Sent);
  const auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/report");
  EXPECT_EQ(r.body,
            "Type=3&ID=7&activeTime=100&seedingTime=0&allTimeUpload=5&allTimeDownload=2048"
            "&totalDone=2048&downloadFromUrlSeeds=0");
  EXPECT_EQ(header(r, "content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(header(r, "user-agent"), "KestrinInstaller");
  EXPECT_EQ(header(r, "expect"), "<none>");
}

TEST(ReportHttp, MultipartPostHasOnePartPerFieldInOrderAndNoUserAgent) {
  ReportReceiver receiver;
  ASSERT_EQ(postReportMultipart(receiver.url(), 80, sampleUsageReport()), ReportTransferResult::Sent);
  const auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(header(r, "user-agent"), "<none>");
  EXPECT_EQ(header(r, "expect"), "<none>");
  const auto parts = tools::multipartParts(r);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Type", "3"},          {"ID", "7"},          {"activeTime", "100"},     {"seedingTime", "0"},
      {"allTimeUpload", "5"}, {"allTimeDownload", "2048"}, {"totalDone", "2048"},
      {"downloadFromUrlSeeds", "0"}};
  ASSERT_EQ(parts.size(), expected.size()) << r.body;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].name, expected[i].first);
    EXPECT_EQ(parts[i].value, expected[i].second);
    EXPECT_TRUE(parts[i].headers.empty()) << parts[i].name << ": " << parts[i].headers.front();
  }
}

// reportPort 80 leaves the URL's own port; any other port replaces it.
TEST(ReportHttp, ReportPortOtherThan80OverridesTheUrlPort) {
  for (const char* protocol : {"http", "httpMultiPart"}) {
    ReportReceiver named;  // the port the URL names
    ReportReceiver other;  // the port reportPort names
    ReportSettings settings;
    settings.protocol = protocol;
    settings.host = named.url();
    settings.port = 80;
    EXPECT_EQ(sendUsageReport(settings, sampleUsageReport()), UsageReportResult::Ok) << protocol;
    settings.port = other.httpPort();
    EXPECT_EQ(sendUsageReport(settings, sampleUsageReport()), UsageReportResult::Ok) << protocol;
    EXPECT_EQ(named.requests().size(), 1u) << protocol;
    EXPECT_EQ(other.requests().size(), 1u) << protocol;
  }
}

TEST(ReportHttp, NothingIsSentWithoutHostOrWithAnUnknownProtocol) {
  ReportReceiver receiver;
  struct Case {
    const char* protocol;
    bool hostSet;
  };
  const Case cases[] = {{"http", false}, {"httpMultiPart", false}, {"HTTP", true},
                        {"Http", true},  {"httpmultipart", true},  {"", true}};
  for (const auto& c : cases) {
    ReportSettings settings;
    settings.protocol = c.protocol;
    settings.host = c.hostSet ? receiver.url() : "";
    EXPECT_EQ(sendUsageReport(settings, sampleUsageReport()), UsageReportResult::Ok) << c.protocol;
  }
  EXPECT_TRUE(receiver.requests().empty());
}

TEST(ReportHttp, ClosedPortGives2) {
  std::uint16_t closed = 0;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    closed = acceptor.local_endpoint().port();
  }
  for (const char* protocol : {"http", "httpMultiPart"}) {
    ReportSettings settings;
    settings.protocol = protocol;
    settings.host = "http://127.0.0.1/report";
    settings.port = closed;
    EXPECT_EQ(sendUsageReport(settings, sampleUsageReport()), UsageReportResult::SendFailed) << protocol;
  }
}

}  // namespace
}  // namespace kestrin
