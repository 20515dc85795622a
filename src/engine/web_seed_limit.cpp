#include "engine/web_seed_limit.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <exception>
#include <iterator>

#include <curl/curl.h>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/peer_class.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

namespace kestrin {
namespace {

// The URL's host, without the brackets of an IPv6 literal; empty when it has none.
std::string urlHost(const std::string& url) {
  std::string host;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return host;
  char* part = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
    host = part;
    curl_free(part);
  }
  curl_url_cleanup(parsed);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

void addResolved(const std::string& host, std::vector<lt::address>& out) {
  boost::system::error_code ec;
  const lt::address numeric = lt::make_address(host, ec);
  if (!ec) {
    out.push_back(numeric);
    return;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      out.push_back(lt::address_v4(ntohl(v4->sin_addr.s_addr)));
    } else if (a->ai_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      lt::address_v6::bytes_type bytes;
      std::copy(std::begin(v6->sin6_addr.s6_addr), std::end(v6->sin6_addr.s6_addr), bytes.begin());
      out.push_back(lt::address_v6(bytes, v6->sin6_scope_id));
    }
  }
  ::freeaddrinfo(found);
}

}  // namespace

std::vector<lt::address> webSeedAddresses(const lt::torrent_info& torrent) {
  std::vector<lt::address> addresses;
  for (const lt::web_seed_entry& seed : torrent.web_seeds()) {
    const std::string host = urlHost(seed.url);
    if (!host.empty()) addResolved(host, addresses);
  }
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return addresses;
}

void limitWebSeeds(lt::session& session, const std::vector<lt::address>& addresses,
                   std::int32_t bytesPerSecond) {
  if (bytesPerSecond <= 0 || addresses.empty()) return;
  try {
    const lt::peer_class_t id = session.create_peer_class("web seed");
    lt::peer_class_info info = session.get_peer_class(id);
    info.download_limit = bytesPerSecond;
    info.upload_limit = 0;
    session.set_peer_class(id, info);

    // Each address keeps the classes the filter gave it (the global one, or the local one
    // where the document exempts local networks) and gains the web seed's.
    lt::ip_filter filter = session.get_peer_class_filter();
    const std::uint32_t bit = 1u << static_cast<std::uint32_t>(id);
    for (const lt::address& a : addresses) filter.add_rule(a, a, filter.access(a) | bit);
    session.set_peer_class_filter(filter);
  } catch (const std::exception&) {
    // The session refused the class: the web seeds stay unbounded, as without the key.
  }
}

}  // namespace kestrin
