#include "engine/self_dial_guard.h"

#include <exception>
#include <map>
#include <optional>

#include <libtorrent/error_code.hpp>
#include <libtorrent/operations.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_connection_interface.hpp>

#include "engine/connection_plugin.h"

namespace kestrin {
namespace {

// The session's outgoing connections by their local endpoint. Only libtorrent's network
// thread reads and writes it.
using Dials = std::map<lt::tcp::endpoint, lt::peer_connection_handle>;

class ConnectionWatch final : public lt::peer_plugin {
 public:
  ConnectionWatch(std::shared_ptr<Dials> dials, lt::peer_connection_handle connection)
      : dials_(std::move(dials)), connection_(std::move(connection)) {}

  // Only outgoing connections get here: an accepted one is connected before its plugins.
  void on_connected() override {
    try {
      local_ = connection_.local_endpoint();
      dials_->insert_or_assign(*local_, connection_);
    } catch (const std::exception&) {
      local_.reset();
    }
  }

  void on_disconnect(const lt::error_code& error) override {
    if (local_) {
      dials_->erase(*local_);
      local_.reset();
    }
    if (error != lt::errors::self_connection || connection_.is_outgoing()) return;
    try {
      const auto dial = dials_->find(connection_.remote());
      if (dial == dials_->end()) return;
      lt::peer_connection_handle own = dial->second;
      dials_->erase(dial);
      // A handle's calls need the connection alive; every dial leaves the table in its own
      // on_disconnect, so this is a guard only.
      if (own.native_handle() && !own.is_disconnecting())
        own.disconnect(lt::errors::self_connection, lt::operation_t::bittorrent,
                       lt::peer_connection_interface::peer_error);
    } catch (const std::exception&) {
      // The dial is gone already.
    }
  }

 private:
  const std::shared_ptr<Dials> dials_;
  const lt::peer_connection_handle connection_;
  std::optional<lt::tcp::endpoint> local_;
};

}  // namespace

std::shared_ptr<lt::plugin> makeSelfDialGuard() {
  auto dials = std::make_shared<Dials>();
  return makeConnectionPlugin([dials](const lt::peer_connection_handle& connection) {
    return std::make_shared<ConnectionWatch>(dials, connection);
  });
}

}  // namespace kestrin
