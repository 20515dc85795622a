// The configuration fetch against a real HTTP server on 127.0.0.1.
#include <chrono>
#include <utility>  // before asio: Boost 1.74 asio needs std::exchange declared
#include <string>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "engine/config_fetch.h"
#include "http_server.h"

namespace kestrin {
namespace {
using tools::HttpFault;
using tools::HttpReply;
using tools::HttpRequest;
using tools::HttpServer;

class ConfigFetch : public ::testing::Test {
 protected:
  // The library must be ready before a test calls fetch, because a TransferHandle made earlier
  // stays invalid. The assertion stops the test at once if that fails.
  void SetUp() override { ASSERT_EQ(httpLibraryInit(), FetchResult::Ok); }
  void TearDown() override { httpLibraryRelease(); }

  FetchResult fetch(const std::string& host, const std::string& path, std::string& body,
                    const FetchLimits& limits = {}) {
    // Each call gets its own handle, so no connection or option carries over from one fetch to the
    // next. The body belongs to the caller and is appended to, so a test that fetches twice must
    // clear it or expect both replies.
    TransferHandle transfer;
    return fetchConfiguration(body, transfer, host, path, limits);
  }
};

TEST_F(ConfigFetch, MapsServerAnswers) {
  struct Case {
    const char* name;
    HttpReply reply;
    FetchResult expected;
    std::string expectedBody;
  };
  const std::string big(100000, 'b');
  // A status outside success still delivers its body, so the 404, 500 and 302 rows expect both
  // HttpStatus and the text. An empty 200 reply counts as success.
  const Case cases[] = {
      {"200", {200, "{\"a\":1}", {}, HttpFault::None, 0}, FetchResult::Ok, "{\"a\":1}"},
      {"200 large", {200, big, {}, HttpFault::None, 0}, FetchResult::Ok, big},
      {"200 empty", {200, "", {}, HttpFault::None, 0}, FetchResult::Ok, ""},
      {"404", {404, "missing", {}, HttpFault::None, 0}, FetchResult::HttpStatus, "missing"},
      {"500", {500, "oops", {}, HttpFault::None, 0}, FetchResult::HttpStatus, "oops"},
      {"302 not followed", {302, "moved", {{"Location", "/elsewhere"}}, HttpFault::None, 0},
       FetchResult::HttpStatus, "moved"},
      {"reset mid-reply", {200, std::string(4096, 'r'), {}, HttpFault::ResetMidReply, 0},
       FetchResult::ReceiveFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server([&](const HttpRequest&) { return c.reply; });
    std::string body;
    EXPECT_EQ(fetch(server.baseUrl(), "/games/arvik/seed/arvik.php?x=1", body), c.expected);
    // After a reset, how much of the body had already arrived depends on timing, so only the
    // result is checked.
    if (c.expected != FetchResult::ReceiveFailed) {
      EXPECT_EQ(body, c.expectedBody);
    }
    // One request means there was no retry after a failure and, for the 302, no second request to
    // /elsewhere.
    EXPECT_EQ(server.requestCount(), 1);
  }
}

TEST_F(ConfigFetch, JoinsHostAndPathWithOneSlash) {
  HttpServer server([](const HttpRequest&) { return HttpReply{200, "ok", {}, HttpFault::None, 0}; });
  std::string body;
  EXPECT_EQ(fetch(server.baseUrl(), "games/x?y=1", body), FetchResult::Ok);
  EXPECT_EQ(fetch(server.baseUrl(), "/games/x?y=1", body), FetchResult::Ok);
  EXPECT_EQ(fetch(server.baseUrl(), "", body), FetchResult::Ok);
  // A missing slash is added, one already there is not doubled, and an empty path asks for the
  // root.
  EXPECT_EQ(server.targets(), (std::vector<std::string>{"/games/x?y=1", "/games/x?y=1", "/"}));
  EXPECT_EQ(body, "okokok");  // appended, never cleared
}

TEST_F(ConfigFetch, MapsConnectionFailures) {
  // A port that was just free: nothing listens there.
  boost::asio::io_context ioc;
  // Port 0 lets the system pick a free port. Its number has to be read before the acceptor closes,
  // as a closed one has no local endpoint.
  boost::asio::ip::tcp::acceptor probe(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto freePort = probe.local_endpoint().port();
  probe.close();

  struct Case { const char* host; FetchResult expected; };
  // The case table keeps only a pointer into this string, so it must outlive the loop. The next
  // row uses the reserved .invalid domain, which never resolves.
  const std::string refused = "http://127.0.0.1:" + std::to_string(freePort);
  const Case cases[] = {
      {refused.c_str(), FetchResult::ConnectFailed},
      {"http://content.kestrin-test.invalid", FetchResult::UnresolvedHost},
      {"", FetchResult::MalformedUrl},
  };
  for (const Case& c : cases) {
    std::string body;
    EXPECT_EQ(fetch(c.host, "/games/arvik/seed/arvik.php?x=1", body), c.expected) << c.host;
    EXPECT_EQ(body, "");
  }
}

TEST_F(ConfigFetch, StalledServerTimesOut) {
  HttpServer server([](const HttpRequest&) { return HttpReply{200, "", {}, HttpFault::Stall, 0}; });
  std::string body;
  FetchLimits limits;
  limits.stallTime = std::chrono::seconds(2);
  EXPECT_EQ(fetch(server.baseUrl(), "/x", body, limits), FetchResult::TimedOut);
  // The request did reach the server, so the timeout came while waiting for the reply and not
  // while connecting.
  EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(ConfigFetch, BodyPastTheCapFailsTheFetch) {
  FetchLimits small;
  // The cap is inclusive: a body of 1000 bytes passes and one of 1001 fails.
  small.maxBodyBytes = 1000;
  HttpServer server([](const HttpRequest& request) {
    return HttpReply{200, std::string(request.target == "/at-cap" ? 1000 : 1001, 'x'), {},
                     HttpFault::None, 0};
  });
  std::string body;
  EXPECT_EQ(fetch(server.baseUrl(), "/at-cap", body, small), FetchResult::Ok);
  EXPECT_EQ(body.size(), 1000u);
  // Without this, the 1000 bytes of the first fetch would still be in the body and spoil the size
  // check below.
  body.clear();
  EXPECT_EQ(fetch(server.baseUrl(), "/past-cap", body, small), FetchResult::Other);
  EXPECT_LE(body.size(), 1000u);

  // The built-in cap: 64 MiB.
  HttpServer huge([](const HttpRequest&) {
    // This is 67,108,865 bytes, one more than the cap allows. The call below passes no limits, so
    // the defaults apply.
    return HttpReply{200, "", {}, HttpFault::None, (std::uint64_t{64} << 20) + 1};
  });
  body.clear();
  EXPECT_EQ(fetch(huge.baseUrl(), "/huge", body), FetchResult::Other);
  EXPECT_LE(body.size(), std::size_t{64} << 20);
}

TEST(ConfigFetchLibrary, NothingIsSentBeforeTheLibraryIsReady) {
  httpLibraryRelease();
  ASSERT_FALSE(httpLibraryInitialised());
  HttpServer server([](const HttpRequest&) { return HttpReply{}; });
  std::string body;
  TransferHandle early;  // made while the library is not initialised
  EXPECT_FALSE(early.valid());
  EXPECT_EQ(fetchConfiguration(body, early, server.baseUrl(), "/x"), FetchResult::NotInitialised);

  ASSERT_EQ(httpLibraryInit(), FetchResult::Ok);
  EXPECT_EQ(httpLibraryInit(), FetchResult::Ok);  // already in force
  // Initialising the library later does not repair the handle made before it, so the result
  // changes from NotInitialised to InitFailed. Neither call reaches the server.
  EXPECT_EQ(fetchConfiguration(body, early, server.baseUrl(), "/x"), FetchResult::InitFailed);
  EXPECT_EQ(server.requestCount(), 0);
  // Initialisation is not counted: two successful calls are undone by this single release.
  httpLibraryRelease();
  EXPECT_FALSE(httpLibraryInitialised());
}

// libcurl's results through the HTTP client's one mapping, then the fetch's.
TEST(ConfigFetchLibrary, MapsLibcurlResults) {
  // The plain numbers pin the values of FetchResult itself, so reordering its members fails here.
  // Several unrelated libcurl errors share 14.
  const std::pair<CURLcode, int> cases[] = {
      {CURLE_OK, 0}, {CURLE_URL_MALFORMAT, 1}, {CURLE_COULDNT_RESOLVE_HOST, 2},
      {CURLE_COULDNT_CONNECT, 3}, {CURLE_REMOTE_ACCESS_DENIED, 4}, {CURLE_SEND_ERROR, 9},
      {CURLE_RECV_ERROR, 10}, {CURLE_OPERATION_TIMEDOUT, 11}, {CURLE_FAILED_INIT, 12},
      {CURLE_WRITE_ERROR, 14}, {CURLE_GOT_NOTHING, 14}, {CURLE_PARTIAL_FILE, 14},
      {CURLE_UNSUPPORTED_PROTOCOL, 14}, {CURLE_PEER_FAILED_VERIFICATION, 14},
  };
  for (const auto& [code, expected] : cases) {
    EXPECT_EQ(static_cast<int>(fetchResultFor(outcomeOfLibraryCode(code))), expected) << code;
  }
}

}  // namespace
}  // namespace kestrin
