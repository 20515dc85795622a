#include "engine/choke_grace.h"

#include <libtorrent/error_code.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/time.hpp>

namespace kestrin {
namespace {

class ChokeWatch final : public lt::peer_plugin {
 public:
  explicit ChokeWatch(lt::time_duration grace) : grace_(grace) {}

  void sent_choke() override { choked_ = lt::clock_type::now(); }

  bool can_disconnect(const lt::error_code& error) override {
    return error != lt::errors::too_many_requests_when_choked || lt::clock_type::now() - choked_ >= grace_;
  }

 private:
  const lt::time_duration grace_;
  // A connection starts choked: its grace runs from its start until the first choke sent.
  lt::time_point choked_ = lt::clock_type::now();
};

class TorrentWatch final : public lt::torrent_plugin {
 public:
  explicit TorrentWatch(lt::time_duration grace) : grace_(grace) {}

  std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle& connection) override {
    if (connection.type() != lt::connection_type::bittorrent) return {};
    return std::make_shared<ChokeWatch>(grace_);
  }

 private:
  const lt::time_duration grace_;
};

class ChokeGrace final : public lt::plugin {
 public:
  explicit ChokeGrace(lt::time_duration grace) : grace_(grace) {}

  std::shared_ptr<lt::torrent_plugin> new_torrent(const lt::torrent_handle&, lt::client_data_t) override {
    return std::make_shared<TorrentWatch>(grace_);
  }

 private:
  const lt::time_duration grace_;
};

}  // namespace

std::shared_ptr<lt::plugin> makeChokeGrace(std::chrono::seconds grace) {
  return std::make_shared<ChokeGrace>(std::chrono::duration_cast<lt::time_duration>(grace));
}

}  // namespace kestrin
