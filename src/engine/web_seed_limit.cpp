#include "engine/web_seed_limit.h"

#include <algorithm>
#include <exception>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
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
  try {
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    for (const auto& entry : resolver.resolve(host, "", ec)) out.push_back(entry.endpoint().address());
  } catch (const std::exception&) {
    // Out of resources for the look-up: that host stays unbounded.
  }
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

bool exemptFromUploadLimit(lt::session& session, const std::vector<lt::address>& addresses,
                           std::int32_t downloadLimit) {
  const std::uint32_t global = 1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
  try {
    lt::ip_filter filter = session.get_peer_class_filter();
    std::vector<lt::address> bound;  // those the global class binds; others are exempt already
    for (const lt::address& a : addresses)
      if (filter.access(a) & global) bound.push_back(a);
    if (bound.empty()) return false;

    std::uint32_t download = 0;
    if (downloadLimit > 0) {
      const lt::peer_class_t id = session.create_peer_class("download");
      lt::peer_class_info info = session.get_peer_class(id);
      info.download_limit = downloadLimit;
      info.upload_limit = 0;
      session.set_peer_class(id, info);
      download = 1u << static_cast<std::uint32_t>(id);
      // Wherever the global class binds, the download class binds too.
      const auto [v4, v6] = filter.export_filter();
      for (const auto& r : v4)
        if (r.flags & global) filter.add_rule(lt::address(r.first), lt::address(r.last), r.flags | download);
      for (const auto& r : v6)
        if (r.flags & global) filter.add_rule(lt::address(r.first), lt::address(r.last), r.flags | download);
    }
    for (const lt::address& a : bound) filter.add_rule(a, a, (filter.access(a) & ~global) | download);
    session.set_peer_class_filter(filter);
    return download != 0;
  } catch (const std::exception&) {
    // The session refused the class: the web seeds stay in the global class, as before.
    return false;
  }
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
