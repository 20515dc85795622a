// check's questions to servers on loopback: the document fetched the downloader's way and
// hostile answers to it, the web seed's file and pieces, the tracker, the report server.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <mutex>

#include "content_server.h"
#include "http_reply.h"
#include "http_server.h"
#include "publish/document_fetch.h"
#include "publish/document_review.h"
#include "common/http_session.h"
#include "publish/report_server_check.h"
#include "publish/tracker_check.h"
#include "publish/web_seed_check.h"
#include "publish_fixture.h"
#include "tracker.h"
#include "web_seed.h"

namespace kestrin::publish {
namespace {

using namespace std::chrono_literals;

// `bytes` zeros, gzip-compressed.
std::string gzipOfZeros(std::size_t bytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  std::string chunk(1 << 16, '\0');
  for (std::size_t sent = 0; sent <= bytes;) {
    const std::size_t n = std::min(zeros.size(), bytes - sent);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    sent += n;
    const int flush = sent >= bytes ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.append(chunk.data(), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&z);
  return out;
}

TEST(DocumentFetch, FetchesTheDocumentTheDownloadersWay) {
  tools::ContentServer server(std::string("d8:announce0:e"));
  const FetchedDocument fetched = fetchDocument(server.baseUrl(), 10s);
  EXPECT_TRUE(fetched.fetched) << describe(fetched.findings);
  EXPECT_EQ(fetched.body, server.document());
  EXPECT_EQ(fetched.url.rfind(server.baseUrl() + "/games/arvik/seed/arvik.php?x=", 0), 0u) << fetched.url;
}

// Which bound ended a timed-out fetch, told by the time it took. libcurl has ended a
// bound of 2 s a fraction of a millisecond under 2 s by the checker's clock.
TEST(DocumentFetch, TheTimeTakenTellsTheWholeRequestsBoundFromASilence) {
  struct Case {
    std::chrono::steady_clock::duration elapsed;
    std::chrono::seconds totalTime;
    bool wholeRequest;
  } cases[] = {
      {1999700us, 2s, true},  // a fraction of a millisecond short of the bound
      {2s, 2s, true},
      {60s, 60s, true},       // both bounds at once: the whole request's
      {61s, 120s, false},     // silence for 60 s, within a longer bound
      {89s, 120s, false},
      {90s, 120s, true},
      {120s, 120s, true},
      {60s, 0s, false},       // no bound on the whole request
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(std::chrono::duration<double>(c.elapsed).count()) + " s of " +
                 std::to_string(c.totalTime.count()));
    EXPECT_EQ(wholeRequestBoundEnded(c.elapsed, c.totalTime, 60s), c.wholeRequest);
  }
}

TEST(DocumentFetch, HostileAndFaultyAnswersEachGetTheirError) {
  const std::string bomb = gzipOfZeros(256u << 20);
  std::mutex mutex;
  std::string acceptEncoding = "(no request)";
  // Only the stalling server is meant to meet the bound on the whole request.
  struct Case {
    const char* name;
    tools::HttpHandler handler;
    std::chrono::seconds timeout;
    const char* says;
  } cases[] = {
      {"an endless body",
       [](const tools::HttpRequest&) {
         tools::HttpReply reply;
         reply.generatedBodySize = std::uint64_t{1} << 40;
         return reply;
       },
       120s, "larger than the downloader's limit of 64.0 MiB"},
      {"a gzip bomb, which nothing decodes",
       [&](const tools::HttpRequest& request) {
         std::lock_guard<std::mutex> lock(mutex);
         const auto it = request.headers.find("accept-encoding");
         acceptEncoding = it == request.headers.end() ? "" : it->second;
         tools::HttpReply reply = tools::plainReply(200, bomb);
         reply.headers.emplace_back("Content-Encoding", "gzip");
         reply.headers.emplace_back("Content-Type", "application/json");
         return reply;
       },
       120s, ""},
      {"a server that stalls",
       [](const tools::HttpRequest&) {
         tools::HttpReply reply;
         reply.fault = tools::HttpFault::Stall;
         return reply;
       },
       2s, "no whole document within 2 s"},
      {"a redirect", [](const tools::HttpRequest&) { return tools::plainReply(302, "elsewhere"); }, 120s,
       "answered HTTP 302 (the downloader follows no redirect)"},
      {"a reset mid-reply",
       [](const tools::HttpRequest&) {
         tools::HttpReply reply = tools::plainReply(200, std::string(4096, '{'));
         reply.fault = tools::HttpFault::ResetMidReply;
         return reply;
       },
       120s, "the fetch failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::HttpServer server(c.handler);
    const FetchedDocument fetched = fetchDocument(server.baseUrl(), c.timeout);
    EXPECT_LE(fetched.body.size(), std::size_t{64} << 20);
    if (*c.says != '\0') {
      EXPECT_FALSE(fetched.fetched);
      EXPECT_EQ(countFindings(fetched.findings, Severity::Error, "document", c.says), 1) << describe(fetched.findings);
      continue;
    }
    // The bomb arrives as the compressed bytes it is, and reads as no document.
    EXPECT_TRUE(fetched.fetched);
    EXPECT_EQ(fetched.body.size(), bomb.size());
    const DocumentReview review = reviewDocument(fetched.body);
    EXPECT_FALSE(review.usable);
    EXPECT_EQ(countFindings(review.findings, Severity::Error, "document", "is not JSON"), 1);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(acceptEncoding, "");
  }
}

TEST(DocumentFetch, AClosedPortAndAnUnknownHostAreNamed) {
  const FetchedDocument closed = fetchDocument("http://127.0.0.1:9", 5s);
  EXPECT_EQ(countFindings(closed.findings, Severity::Error, "document", "no connection"), 1) << describe(closed.findings);
  const FetchedDocument unknown = fetchDocument("http://no-such-host.invalid", 5s);
  EXPECT_EQ(countFindings(unknown.findings, Severity::Error, "document", "does not resolve"), 1) << describe(unknown.findings);
}

TEST(HttpSession, BoundsTheBodyAndCutsAWholeFileAskedForInPart) {
  tools::HttpServer server([](const tools::HttpRequest&) {
    tools::HttpReply reply;
    reply.generatedBodySize = 10u << 20;
    return reply;
  });
  HttpLimits limits;
  limits.maxBodyBytes = 1 << 20;
  HttpSession session(limits);
  const HttpAnswer large = session.get(server.baseUrl() + "/x");
  EXPECT_EQ(large.outcome, HttpOutcome::TooLarge);
  EXPECT_LE(large.body.size(), limits.maxBodyBytes);
  const HttpAnswer whole = session.get(server.baseUrl() + "/x", {"0-0", ""});
  EXPECT_EQ(whole.outcome, HttpOutcome::NotPartial);
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body.empty());
}

class WebSeedCheckTest : public ::testing::Test {
 protected:
  ScratchFolder scratch_;
};

TEST_F(WebSeedCheckTest, TheRightFileMatchesEveryPiece) {
  tools::WebSeed seed(scratch_.path());
  const Installer installer = makeInstaller(scratch_.path(), 200 * 1024 + 7, {}, {seed.urlFor("arvik_setup.exe")});
  const lt::torrent_info torrent(installer.torrent, lt::from_span);
  Findings findings;
  checkWebSeeds(torrent, {true, 16, "kestrin_downloader1.0.0", 10s}, findings);
  EXPECT_EQ(findings.exitCode(), 0) << describe(findings);
  EXPECT_EQ(countFindings(findings, Severity::Ok, "web seed", "serves 204807 bytes and answers Range requests"), 1);
  EXPECT_EQ(countFindings(findings, Severity::Ok, "web seed", "13 of 13 pieces checked, all match"), 1) << describe(findings);
  for (const std::string& agent : seed.userAgents()) EXPECT_EQ(agent, "kestrin_downloader1.0.0");
}

TEST_F(WebSeedCheckTest, AnotherFileOfTheSameSizeIsCaught) {
  tools::WebSeed seed(scratch_.path() / "served");
  const Installer installer = makeInstaller(scratch_.path(), 200 * 1024, {}, {seed.urlFor("arvik_setup.exe")});
  ASSERT_TRUE(tools::writePayload(scratch_.path() / "served" / "arvik_setup.exe", 200 * 1024, 2));
  const lt::torrent_info torrent(installer.torrent, lt::from_span);
  Findings findings;
  checkWebSeeds(torrent, {false, 4, "", 10s}, findings);
  EXPECT_EQ(countFindings(findings, Severity::Error, "web seed", "piece 0 (bytes 0-16383) differs from the torrent"), 1)
      << describe(findings);
}

TEST_F(WebSeedCheckTest, AServerWithoutRangesOrOfAnotherSizeIsCaught) {
  tools::HttpServer whole([&](const tools::HttpRequest&) {
    tools::HttpReply reply;
    reply.bodyFile = scratch_.path() / "arvik_setup.exe";
    reply.bodyFileLength = 100 * 1024;
    return reply;
  });
  const Installer installer = makeInstaller(scratch_.path(), 100 * 1024, {}, {whole.baseUrl() + "/arvik_setup.exe"});
  Findings findings;
  checkWebSeeds(lt::torrent_info(installer.torrent, lt::from_span), {false, 4, "", 10s}, findings);
  EXPECT_EQ(countFindings(findings, Severity::Error, "web seed", "answers a Range request with the whole file (HTTP 200)"), 1)
      << describe(findings);

  tools::WebSeed seed(scratch_.path() / "served");
  ASSERT_TRUE(tools::writePayload(scratch_.path() / "served" / "arvik_setup.exe", 100 * 1024 - 1));
  const Installer other = makeInstaller(scratch_.path(), 100 * 1024, {}, {seed.urlFor("arvik_setup.exe"), seed.urlFor("missing.exe")});
  Findings sized;
  checkWebSeeds(lt::torrent_info(other.torrent, lt::from_span), {false, 4, "", 10s}, sized);
  EXPECT_EQ(countFindings(sized, Severity::Error, "web seed", "serves 102399 bytes where the torrent has 102400"), 1)
      << describe(sized);
  EXPECT_EQ(countFindings(sized, Severity::Error, "missing.exe", "answers HTTP 404"), 1) << describe(sized);
}

TEST_F(WebSeedCheckTest, ARedirectIsFollowedAsTheDownloaderFollowsIt) {
  tools::WebSeed seed(scratch_.path() / "served");
  tools::HttpServer cdn([&](const tools::HttpRequest&) {
    tools::HttpReply reply = tools::plainReply(302, "");
    reply.headers.emplace_back("Location", seed.urlFor("arvik_setup.exe"));
    return reply;
  });
  const Installer installer = makeInstaller(scratch_.path() / "served", 50 * 1024, {}, {cdn.baseUrl() + "/arvik_setup.exe"});
  Findings findings;
  checkWebSeeds(lt::torrent_info(installer.torrent, lt::from_span), {false, 4, "", 10s}, findings);
  EXPECT_EQ(findings.exitCode(), 0) << describe(findings);
  EXPECT_EQ(countFindings(findings, Severity::Info, "web seed", "to " + seed.urlFor("arvik_setup.exe")), 1)
      << describe(findings);
}

TEST(PiecesToCheck, TakesTheEndsAndSpreadsBetween) {
  EXPECT_EQ(piecesToCheck(100, false, 4), (std::vector<int>{0, 33, 66, 99}));
  EXPECT_EQ(piecesToCheck(3, false, 16), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(piecesToCheck(5, true, 2).size(), 5u);
  EXPECT_TRUE(piecesToCheck(0, true, 2).empty());
}

TEST(TrackerCheck, AnAnnouncingTrackerAndARefusingOne) {
  ScratchFolder scratch;
  tools::Tracker tracker;
  tools::HttpServer refusing([](const tools::HttpRequest&) {
    return tools::plainReply(200, "d14:failure reason63:Requested download is not authorized for use with this tracker.e");
  });
  const Installer installer =
      makeInstaller(scratch.path(), 40 * 1024, {tracker.announceUrl(), refusing.baseUrl() + "/announce", "udp://127.0.0.1:9"});
  const lt::torrent_info torrent(installer.torrent, lt::from_span);
  Findings findings;
  checkTrackers(torrent, 2s, findings);
  EXPECT_EQ(countFindings(findings, Severity::Ok, tracker.announceUrl(), "answers for the info-hash"), 1) << describe(findings);
  EXPECT_EQ(countFindings(findings, Severity::Error, refusing.baseUrl(), "refuses the torrent: \"Requested download is not authorized"), 1)
      << describe(findings);
  EXPECT_EQ(countFindings(findings, Severity::Error, "udp://127.0.0.1:9", "no answer to a connect request"), 1) << describe(findings);
  // The check asked for no peers and left at once.
  ASSERT_EQ(tracker.announces().size(), 2u);
  EXPECT_EQ(tracker.announces()[0].event, "started");
  EXPECT_EQ(tracker.announces()[0].numwant, "0");
  EXPECT_EQ(tracker.announces()[1].event, "stopped");
  // Never a seeder's usual port: the tracker's entry for a seeder on the same address stays.
  EXPECT_GE(tracker.announces()[0].port, 49152);
}

TEST(ReportServerCheck, ConnectsWithoutSendingAReport) {
  tools::HttpServer receiver([](const tools::HttpRequest&) { return tools::plainReply(200, "ok"); });
  DownloadPolicy policy;
  policy.reportHost = receiver.baseUrl() + "/report";
  Findings findings;
  checkReportServer(policy, 5s, findings);
  EXPECT_EQ(countFindings(findings, Severity::Ok, "report server", "accepts a connection"), 1) << describe(findings);
  EXPECT_EQ(receiver.requestCount(), 0);

  policy.reportHost = "http://127.0.0.1/report";
  policy.reportPort = 9;  // the downloader's port over the URL's
  Findings closed;
  checkReportServer(policy, 5s, closed);
  EXPECT_EQ(countFindings(closed, Severity::Error, "report server", "no connection on port 9"), 1) << describe(closed);

  policy.reportProtocol = "HTTP";
  Findings unknown;
  checkReportServer(policy, 5s, unknown);
  EXPECT_EQ(countFindings(unknown, Severity::Warning, "config.reportProtocol", "the downloader sends no report"), 1);
}

}  // namespace
}  // namespace kestrin::publish
