#pragma once
// A session plugin that gives each BitTorrent connection of every torrent a peer plugin of
// its own, for the engine's plugins that watch connections one by one.
#include <functional>
#include <memory>

#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>

namespace kestrin {

// Called on libtorrent's network thread for each new BitTorrent connection (web seeds
// get none). An empty result leaves the connection without a plugin.
using ConnectionPluginFactory =
    std::function<std::shared_ptr<lt::peer_plugin>(const lt::peer_connection_handle&)>;

// For lt::session::add_extension.
std::shared_ptr<lt::plugin> makeConnectionPlugin(ConnectionPluginFactory factory);

}  // namespace kestrin
