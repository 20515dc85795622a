#include "publish/document_fetch.h"

#include <chrono>
#include <random>

#include "engine/config_fetch.h"
#include "engine/content_server.h"
#include "publish/torrent_review.h"

namespace kestrin::publish {
namespace {

constexpr const char* kTopic = "document";

}  // namespace

bool wholeRequestBoundEnded(std::chrono::steady_clock::duration elapsed, std::chrono::seconds totalTime,
                            std::chrono::seconds stallTime) {
  // libcurl ends both with the same code. The time taken tells which, against the point
  // halfway between the two bounds: libcurl has ended a bound of 2 s ("after 2000
  // milliseconds") under 2 s by this clock, which a comparison in whole seconds took for
  // a stall.
  if (totalTime.count() <= 0) return false;
  return totalTime <= stallTime || elapsed * 2 >= totalTime + stallTime;
}

FetchedDocument fetchDocument(const std::string& base, std::chrono::seconds totalTime) {
  FetchedDocument result;
  // The downloader's query: a number below 32768.
  const std::string path = configDocumentPath(std::random_device{}() % 32768);
  result.url = base + path;
  if (httpLibraryInit() != FetchResult::Ok) {
    result.findings.add(Severity::Error, kTopic, "libcurl could not be set up");
    return result;
  }
  // The downloader's own limits, and a bound on the whole request so that the check ends.
  FetchLimits limits;
  limits.totalTime = totalTime;
  HttpAnswer answer;
  FetchResult fetched;
  const auto start = std::chrono::steady_clock::now();
  {
    TransferHandle transfer;
    fetched = fetchConfiguration(result.body, transfer, base, path, limits);
    answer = transfer.lastAnswer();
  }
  const long status = answer.status;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::string said = answer.detail.empty() ? std::string() : " (" + answer.detail + ")";
  const std::string where = "from " + result.url + ": ";

  switch (fetched) {
    case FetchResult::Ok:
      result.fetched = true;
      result.findings.add(Severity::Ok, kTopic,
                          "fetched " + byteSize(static_cast<double>(result.body.size())) + " " + where.substr(0, where.size() - 2));
      return result;
    case FetchResult::HttpStatus:
      result.findings.add(Severity::Error, kTopic,
                          where + "the server answered HTTP " + std::to_string(status) +
                              (status >= 300 && status < 400 ? " (the downloader follows no redirect)" : "") +
                              ": players' downloaders stop there");
      return result;
    case FetchResult::MalformedUrl:
      result.findings.add(Severity::Error, kTopic, where + "not a URL libcurl takes" + said);
      return result;
    case FetchResult::UnresolvedHost:
      result.findings.add(Severity::Error, kTopic, where + "the host name does not resolve" + said);
      return result;
    case FetchResult::ConnectFailed:
      result.findings.add(Severity::Error, kTopic, where + "no connection" + said);
      return result;
    case FetchResult::TimedOut:
      if (wholeRequestBoundEnded(elapsed, totalTime, limits.stallTime)) {
        result.findings.add(Severity::Error, kTopic,
                            where + "no whole document within " + std::to_string(totalTime.count()) +
                                " s (" + std::to_string(result.body.size()) +
                                " bytes came): players' downloaders wait with it" + said);
      } else {
        result.findings.add(Severity::Error, kTopic,
                            where + "the server stalled: nothing came for " +
                                std::to_string(limits.stallTime.count()) +
                                " s, and players' downloaders give up there" + said);
      }
      return result;
    default:
      break;
  }
  if (answer.outcome == HttpOutcome::CertificateUntrusted || answer.detail.find("certificate") != std::string::npos) {
    result.findings.add(Severity::Error, kTopic,
                        where + "the server's certificate is not trusted, and players' downloaders "
                                "refuse the connection" + said);
  } else if (answer.outcome == HttpOutcome::TooLarge) {
    result.findings.add(Severity::Error, kTopic,
                        where + "the document is larger than the downloader's limit of " +
                            byteSize(static_cast<double>(limits.maxBodyBytes)) +
                            ": players' downloaders refuse it");
  } else {
    result.findings.add(Severity::Error, kTopic, where + "the fetch failed" + said);
  }
  return result;
}

}  // namespace kestrin::publish
