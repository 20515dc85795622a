#pragma once
// A small HTTP tracker on 127.0.0.1: it answers announces at "/announce" with a compact
// peer list (every other peer of the same torrent, at 127.0.0.1) and records what each
// announcing client sent: peer id, User-Agent, numwant, port and event.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "http_reply.h"

namespace kestrin::tools {

struct Announce {
  std::string infoHash;  // 20 raw bytes
  std::string peerId;    // 20 raw bytes
  std::string userAgent;
  std::string numwant;   // as sent; empty when absent
  std::uint16_t port = 0;
  std::string event;
};

class Tracker {
 public:
  Tracker();

  std::string announceUrl() const { return server_.baseUrl() + "/announce"; }
  std::vector<Announce> announces() const;
  // Waits until an announce from a peer on port arrived or the timeout passed.
  bool waitForPeer(std::uint16_t port, std::chrono::milliseconds timeout) const;

 private:
  HttpReply answer(const HttpRequest& request);

  mutable std::mutex mutex_;
  std::vector<Announce> announces_;
  // info hash -> peer id -> port of every peer that has not stopped.
  std::map<std::string, std::map<std::string, std::uint16_t>> swarms_;
  HttpServer server_;  // last: it may call answer() as soon as it exists
};

}  // namespace kestrin::tools
