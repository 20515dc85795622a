#include "publish/tracker_check.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include <curl/curl.h>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/hex.hpp>

#include "common/http_session.h"
#include "publish/torrent_review.h"

namespace kestrin::publish {
namespace {

constexpr std::size_t kMaxReplyBytes = 1 << 20;

// The hash trackers know the torrent by: v1, else v2 cut to 20 bytes (as clients announce it).
std::string announcedHash(const lt::torrent_info& torrent) {
  const lt::info_hash_t hashes = torrent.info_hashes();
  const lt::sha1_hash hash = hashes.has_v1() ? hashes.v1 : hashes.get_best();
  return std::string(hash.data(), hash.size());
}

std::string peerId() {
  std::string id = "-KP1000-";
  std::mt19937 random(std::random_device{}());
  while (id.size() < 20) id += static_cast<char>('0' + random() % 10);
  return id;
}

// The port announced: one from the dynamic range, so that the check never stands for a
// seeder of the same address (a tracker keeps one entry per address and port, and the
// check's "stopped" would take the seeder's entry away).
std::uint16_t announcedPort() {
  std::mt19937 random(std::random_device{}());
  return static_cast<std::uint16_t>(49152 + random() % 16384);
}

std::string urlEscaped(const std::string& bytes) {
  char* e = curl_easy_escape(nullptr, bytes.data(), static_cast<int>(bytes.size()));
  std::string out = e != nullptr ? e : "";
  curl_free(e);
  return out;
}

// The tracker answered: with the seeds it counts (its count of downloaders has the check
// in it), and a word when it knows no seed.
void answered(const std::string& topic, std::int64_t seeds, Findings& findings) {
  if (seeds < 0) {
    findings.add(Severity::Ok, topic, "answers for the info-hash");
    return;
  }
  findings.add(Severity::Ok, topic,
               "answers for the info-hash (" + std::to_string(seeds) + (seeds == 1 ? " seed)" : " seeds)"));
  if (seeds == 0) {
    findings.add(Severity::Info, topic,
                 "knows no seeder of the torrent yet: players get pieces from the web seeds and each other only");
  }
}

void checkHttpTracker(const std::string& url, const std::string& hash, std::int64_t left,
                      std::chrono::seconds timeout, Findings& findings) {
  const std::string topic = "tracker " + printable(url);
  HttpLimits limits;
  limits.maxBodyBytes = kMaxReplyBytes;
  limits.totalTime = timeout;
  limits.stallTime = std::min(limits.stallTime, timeout);
  HttpSession session(limits);
  const std::string id = peerId();
  const std::string port = std::to_string(announcedPort());
  const auto announce = [&](const char* event) {
    return session.get(url + (url.find('?') == std::string::npos ? "?" : "&") + "info_hash=" + urlEscaped(hash) +
                       "&peer_id=" + urlEscaped(id) + "&port=" + port + "&uploaded=0&downloaded=0&left=" +
                       std::to_string(left) + "&compact=1&numwant=0&event=" + event);
  };
  const HttpAnswer answer = announce("started");
  // Leave the tracker's list at once; its answer does not matter.
  if (answer.outcome == HttpOutcome::Ok && answer.status == 200) announce("stopped");
  if (answer.outcome != HttpOutcome::Ok) {
    findings.add(Severity::Error, topic,
                 std::string(outcomeText(answer.outcome)) + (answer.detail.empty() ? "" : " (" + answer.detail + ")") +
                     ": players find no peers through it");
    return;
  }
  if (answer.status != 200) {
    findings.add(Severity::Error, topic, "answers HTTP " + std::to_string(answer.status) + " to an announce");
    return;
  }
  lt::error_code error;
  const lt::bdecode_node reply = lt::bdecode(answer.body, error);
  if (error || reply.type() != lt::bdecode_node::dict_t) {
    findings.add(Severity::Error, topic, "answers an announce with something that is not a tracker's reply");
    return;
  }
  const auto found = reply.dict_find_string_value("failure reason");
  const std::string_view refusal(found.data(), found.size());
  if (!refusal.empty()) {
    findings.add(Severity::Error, topic,
                 "refuses the torrent: \"" + printable(refusal) +
                     "\" (a whitelisting tracker must list info-hash " + lt::aux::to_hex(lt::sha1_hash(hash.data())) + ")");
    return;
  }
  answered(topic, reply.dict_find_int_value("complete", -1), findings);
}

// BEP 15: connect, then announce, each sent up to twice within the timeout.
class UdpTracker {
 public:
  ~UdpTracker() {
    if (socket_ >= 0) ::close(socket_);
  }
  // Empty on success, else what went wrong.
  std::string open(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
      return "the host name does not resolve";
    }
    socket_ = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    const bool connected = socket_ >= 0 && ::connect(socket_, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    return connected ? std::string() : "no socket for it";
  }
  // Sends `request` and waits for a reply of at least `least` bytes carrying the same
  // transaction id; the reply, or empty after `timeout` (two sends).
  std::string ask(const std::string& request, std::size_t least, std::chrono::milliseconds timeout) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (::send(socket_, request.data(), request.size(), 0) < 0) return {};
      const auto until = std::chrono::steady_clock::now() + timeout / 2;
      while (std::chrono::steady_clock::now() < until) {
        pollfd wait{socket_, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (::poll(&wait, 1, static_cast<int>(std::max<long long>(left.count(), 1))) <= 0) continue;
        std::array<char, 2048> buffer{};
        const ssize_t n = ::recv(socket_, buffer.data(), buffer.size(), 0);
        if (n >= 8 && static_cast<std::size_t>(n) >= std::min<std::size_t>(least, 8) &&
            std::memcmp(buffer.data() + 4, request.data() + 12, 4) == 0) {
          return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
      }
    }
    return {};
  }

 private:
  int socket_ = -1;
};

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v >> 32));
  put32(out, static_cast<std::uint32_t>(v));
}
std::uint32_t get32(const std::string& in, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

void checkUdpTracker(const std::string& url, const std::string& hash, std::int64_t left,
                     std::chrono::seconds timeout, Findings& findings) {
  const std::string topic = "tracker " + printable(url);
  // udp://HOST:PORT[/...]; HOST may be [v6].
  std::string rest = url.substr(6);
  rest = rest.substr(0, rest.find('/'));
  const auto colon = rest.rfind(':');
  if (colon == std::string::npos) {
    findings.add(Severity::Error, topic, "names no port");
    return;
  }
  std::string host = rest.substr(0, colon);
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  UdpTracker tracker;
  if (const std::string failed = tracker.open(host, rest.substr(colon + 1)); !failed.empty()) {
    findings.add(Severity::Error, topic, failed + ": players find no peers through it");
    return;
  }
  // Each request twice within this: a tracker that answers does so in well under a second,
  // and one that tracks only listed torrents stays silent for the others.
  const auto wait = std::min<std::chrono::milliseconds>(timeout, std::chrono::seconds(10));
  std::mt19937 random(std::random_device{}());
  std::string connect;
  put64(connect, 0x41727101980ULL);
  put32(connect, 0);  // connect
  put32(connect, static_cast<std::uint32_t>(random()));
  const std::string connected = tracker.ask(connect, 16, wait);
  if (connected.size() < 16 || get32(connected, 0) != 0) {
    findings.add(Severity::Error, topic, "no answer to a connect request: players find no peers through it");
    return;
  }
  const std::string id = peerId();
  const std::uint16_t port = announcedPort();
  const std::uint32_t key = static_cast<std::uint32_t>(random());
  const auto announce = [&](std::uint32_t event) {
    std::string request = connected.substr(8, 8);  // the connection id
    put32(request, 1);  // announce
    put32(request, static_cast<std::uint32_t>(random()));
    request += hash;
    request += id;
    put64(request, 0);  // downloaded
    put64(request, static_cast<std::uint64_t>(left));
    put64(request, 0);  // uploaded
    put32(request, event);
    put32(request, 0);  // ip: the sender's
    put32(request, key);
    put32(request, 0);  // numwant
    request += static_cast<char>(port >> 8);
    request += static_cast<char>(port & 0xFF);
    return tracker.ask(request, 20, wait);
  };
  const std::string reply = announce(2);  // started
  if (reply.size() >= 20 && get32(reply, 0) == 1) announce(3);  // stopped: leave at once
  if (reply.size() >= 8 && get32(reply, 0) == 3) {
    findings.add(Severity::Error, topic,
                 "refuses the torrent: \"" + printable(reply.substr(8)) + "\" (a whitelisting tracker must list info-hash " +
                     lt::aux::to_hex(lt::sha1_hash(hash.data())) + ")");
    return;
  }
  if (reply.size() < 20 || get32(reply, 0) != 1) {
    findings.add(Severity::Error, topic,
                 "no answer to an announce for the info-hash (a whitelisting tracker stays silent "
                 "for a torrent it does not list): players find no peers through it");
    return;
  }
  answered(topic, get32(reply, 16), findings);
}

}  // namespace

void checkTrackers(const lt::torrent_info& torrent, std::chrono::seconds timeout, Findings& findings) {
  const std::string hash = announcedHash(torrent);
  const std::int64_t left = torrent.total_size();
  for (const lt::announce_entry& entry : torrent.trackers()) {
    const std::string& url = entry.url;
    if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) {
      checkHttpTracker(url, hash, left, timeout, findings);
    } else if (url.rfind("udp://", 0) == 0) {
      checkUdpTracker(url, hash, left, timeout, findings);
    } else {
      findings.add(Severity::Warning, "tracker " + printable(url), "players' downloaders cannot announce to this kind of tracker");
    }
  }
}

}  // namespace kestrin::publish
