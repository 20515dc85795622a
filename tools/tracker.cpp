/*
 * Answers BitTorrent announces over HTTP and keeps a record of them. The server passes its
 * requests to answer(), which under one lock records the announce, updates the torrent's swarm and
 * collects the other peers. announces() copies the record under the same lock, and waitForPeer()
 * polls such copies.
 */
#include "tracker.h"

#include <thread>

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>

#include "url_query.h"

namespace kestrin::tools {

namespace {
constexpr int kAnnounceIntervalSeconds = 5;

// Four address bytes, then the port with its high byte first: port 6881 is 0x1AE1 and ends the
// entry with 1A E1.
std::string compactPeer(std::uint16_t port) {
  return std::string{'\x7f', '\0', '\0', '\x01', static_cast<char>(port >> 8),
                     static_cast<char>(port & 0xff)};
}

HttpReply bencoded(const lt::entry& e) {
  HttpReply reply;
  lt::bencode(std::back_inserter(reply.body), e);
  reply.headers.emplace_back("Content-Type", "text/plain");
  return reply;
}
}  // namespace

Tracker::Tracker() : server_([this](const HttpRequest& r) { return answer(r); }) {}

HttpReply Tracker::answer(const HttpRequest& request) {
  if (targetPath(request.target) != "/announce") return plainReply(404, "not found");
  const auto query = queryParameters(request.target);
  Announce a;
  auto value = [&](const char* name) {
    const auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
  };
  a.infoHash = value("info_hash");
  a.peerId = value("peer_id");
  a.numwant = value("numwant");
  a.event = value("event");
  a.port = static_cast<std::uint16_t>(std::atoi(value("port").c_str()));
  if (const auto ua = request.headers.find("user-agent"); ua != request.headers.end())
    a.userAgent = ua->second;
  // Both ids are raw bytes here, already percent-decoded. A request that fails this check is
  // neither recorded nor added to a swarm.
  if (a.infoHash.size() != 20 || a.peerId.size() != 20) {
    lt::entry failure;
    failure["failure reason"] = "bad announce";
    return bencoded(failure);
  }

  std::string peers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    announces_.push_back(a);
    auto& swarm = swarms_[a.infoHash];
    if (a.event == "stopped") {
      swarm.erase(a.peerId);
    } else {
      // Keyed by peer id, so a repeated announce replaces the port instead of listing the peer
      // twice.
      swarm[a.peerId] = a.port;
    }
    for (const auto& [id, port] : swarm) {
      // A peer is not sent its own address. One that has just stopped still gets the others.
      if (id != a.peerId) peers += compactPeer(port);
    }
  }
  lt::entry reply;
  reply["interval"] = kAnnounceIntervalSeconds;
  reply["peers"] = peers;
  return bencoded(reply);
}

std::vector<Announce> Tracker::announces() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return announces_;
}

bool Tracker::waitForPeer(std::uint16_t port, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (const auto& a : announces()) {
      // Searches the whole record, so an announce from before the call counts, even if that peer
      // has stopped since.
      if (a.port == port && a.event != "stopped") return true;
    }
    // Checked after the search, so a timeout of zero still looks once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace kestrin::tools
