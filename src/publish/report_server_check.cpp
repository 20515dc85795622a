#include "publish/report_server_check.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>

#include "common/http_session.h"

namespace kestrin::publish {

void checkReportServer(const DownloadPolicy& policy, std::chrono::seconds timeout, Findings& findings) {
  const std::string& protocol = policy.reportProtocol;
  if (policy.reportHost.empty()) {
    findings.add(Severity::Info, "report server", "config.reportHost is empty: the downloader sends no report");
    return;
  }
  const std::string topic = "report server " + policy.reportHost;
  if (protocol == "http" || protocol == "httpMultiPart") {
    HttpLimits limits;
    limits.totalTime = timeout;
    limits.stallTime = std::min(limits.stallTime, timeout);
    HttpSession session(limits);
    // The downloader names the port only when it is not 80; else the URL's own applies.
    const long port = policy.reportPort != 80 ? policy.reportPort : 0;
    const HttpAnswer answer = session.connectOnly(policy.reportHost, port);
    const std::string on = port != 0 ? " on port " + std::to_string(port) : std::string();
    if (answer.outcome == HttpOutcome::Ok) {
      findings.add(Severity::Ok, topic, "accepts a connection" + on + " (" + protocol + ", no report sent)");
    } else {
      findings.add(Severity::Error, topic,
                   std::string(outcomeText(answer.outcome)) + on +
                       (answer.detail.empty() ? "" : " (" + answer.detail + ")") + ": players' reports are lost");
    }
    return;
  }
  if (protocol == "udp") {
    // The downloader resolves the host for IPv4 only and sends datagrams; a UDP receiver
    // takes no connection, so only the address can be checked without sending a report.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(policy.reportPort);
    if (getaddrinfo(policy.reportHost.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
      findings.add(Severity::Error, topic,
                   "does not resolve to an IPv4 address: the downloader sends no report");
      return;
    }
    char address[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, address, sizeof address);
    freeaddrinfo(found);
    findings.add(Severity::Info, topic,
                 std::string("resolves to ") + address + ", UDP port " + port +
                     "; a UDP receiver takes no connection, so nothing more is checked without sending a report");
    return;
  }
  findings.add(Severity::Warning, "config.reportProtocol",
               "\"" + protocol + "\" is none of http, udp and httpMultiPart (case counts): the downloader sends no report");
}

}  // namespace kestrin::publish
