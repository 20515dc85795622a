#pragma once
// A report server, on 127.0.0.1 unless told another address: takes the HTTP reports (form or multipart POST, any path)
// and the UDP datagrams, and keeps everything as received.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "datagram_receiver.h"
#include "http_reply.h"

namespace kestrin::tools {

// One part of a multipart/form-data body: its name, its other headers, its content.
struct FormPart {
  std::string name;
  std::vector<std::string> headers;  // part header lines other than Content-Disposition
  std::string value;
};

// The parts of a multipart/form-data request, in order; empty when it is not one.
std::vector<FormPart> multipartParts(const HttpRequest& request);

class ReportReceiver {
 public:
  // Ports 0: ephemeral ones.
  explicit ReportReceiver(const std::string& address = "127.0.0.1", std::uint16_t httpPort = 0,
                          std::uint16_t udpPort = 0)
      : udp_(address, udpPort), http_(
                                    [this](const HttpRequest& r) {
                                      std::lock_guard<std::mutex> lock(mutex_);
                                      requests_.push_back(r);
                                      return plainReply(200, "thanks");
                                    },
                                    address, httpPort) {}

  std::string url(const std::string& path = "/report") const { return http_.baseUrl() + path; }
  std::uint16_t httpPort() const { return http_.port(); }
  std::uint16_t udpPort() const { return udp_.port(); }

  std::vector<HttpRequest> requests() const;
  std::vector<Datagram> datagrams() const { return udp_.datagrams(); }
  std::vector<Datagram> waitForDatagrams(std::size_t count, std::chrono::milliseconds timeout) const {
    return udp_.waitFor(count, timeout);
  }
  // Reports of any transport so far: HTTP requests, and UDP reports of five datagrams
  // counted once per distinct text.
  std::size_t reportCount() const;

 private:
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  DatagramReceiver udp_;
  HttpServer http_;  // last: it may take a request as soon as it exists
};

}  // namespace kestrin::tools
