#pragma once
// Receives UDP datagrams on 127.0.0.1 (ephemeral port) unless told another address and port, on its own thread and keeps
// each one with the time it arrived. Used as the report server of the UDP transport.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrin::tools {

struct Datagram {
  std::string bytes;
  std::chrono::steady_clock::time_point arrived;
};

class DatagramReceiver {
 public:
  explicit DatagramReceiver(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
  ~DatagramReceiver();
  DatagramReceiver(const DatagramReceiver&) = delete;
  DatagramReceiver& operator=(const DatagramReceiver&) = delete;

  std::uint16_t port() const;
  std::vector<Datagram> datagrams() const;
  // Waits until at least count datagrams arrived or the timeout passed; returns them.
  std::vector<Datagram> waitFor(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrin::tools
