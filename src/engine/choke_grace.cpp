#include "engine/choke_grace.h"

#include <algorithm>
#include <vector>

#include <libtorrent/error_code.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/time.hpp>

#include "engine/connection_plugin.h"

namespace kestrin {
namespace {

class ChokeWatch final : public lt::peer_plugin {
 public:
  explicit ChokeWatch(lt::time_duration grace) : grace_(grace) {}

  void sent_choke() override { choked_ = lt::clock_type::now(); }
  void sent_allow_fast(lt::piece_index_t piece) override { allowedFast_.push_back(piece); }

  // Called for each request before libtorrent looks at it.
  bool on_request(const lt::peer_request& request) override {
    askingFast_ = std::find(allowedFast_.begin(), allowedFast_.end(), request.piece) != allowedFast_.end();
    return false;
  }

  bool can_disconnect(const lt::error_code& error) override {
    if (error != lt::errors::too_many_requests_when_choked) return true;
    // A piece of the allowed-fast set asked for three times over is libtorrent's other
    // reason for this error, and no choke on its way explains it.
    if (askingFast_) return true;
    return lt::clock_type::now() - choked_ >= grace_;
  }

 private:
  const lt::time_duration grace_;
  std::vector<lt::piece_index_t> allowedFast_;  // the pieces we told the peer it may ask for choked
  bool askingFast_ = false;                     // the request being looked at is for one of them
  // A connection starts choked: its grace runs from its start until the first choke sent.
  lt::time_point choked_ = lt::clock_type::now();
};

}  // namespace

std::shared_ptr<lt::plugin> makeChokeGrace(std::chrono::seconds grace) {
  const auto each = std::chrono::duration_cast<lt::time_duration>(grace);
  return makeConnectionPlugin([each](const lt::peer_connection_handle&) { return std::make_shared<ChokeWatch>(each); });
}

}  // namespace kestrin
