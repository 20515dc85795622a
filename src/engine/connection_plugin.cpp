/*
 * Hands one factory down two levels: the session plugin gives each new torrent a plugin sharing
 * it, and that plugin calls it for each new connection.
 */
#include "engine/connection_plugin.h"

#include <utility>

namespace kestrin {
namespace {

class TorrentConnections final : public lt::torrent_plugin {
 public:
  explicit TorrentConnections(std::shared_ptr<const ConnectionPluginFactory> factory)
      : factory_(std::move(factory)) {}

  std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle& connection) override {
    // Tested before the factory runs, so a factory can count on a BitTorrent peer.
    if (connection.type() != lt::connection_type::bittorrent) return {};
    return (*factory_)(connection);
  }

 private:
  // Shared ownership keeps the factory alive for this torrent even if the session plugin goes
  // first; whatever the factory captured is common to all torrents.
  const std::shared_ptr<const ConnectionPluginFactory> factory_;
};

class SessionConnections final : public lt::plugin {
 public:
  explicit SessionConnections(ConnectionPluginFactory factory)
      : factory_(std::make_shared<const ConnectionPluginFactory>(std::move(factory))) {}

  std::shared_ptr<lt::torrent_plugin> new_torrent(const lt::torrent_handle&, lt::client_data_t) override {
    return std::make_shared<TorrentConnections>(factory_);
  }

 private:
  const std::shared_ptr<const ConnectionPluginFactory> factory_;
};

}  // namespace

std::shared_ptr<lt::plugin> makeConnectionPlugin(ConnectionPluginFactory factory) {
  return std::make_shared<SessionConnections>(std::move(factory));
}

}  // namespace kestrin
