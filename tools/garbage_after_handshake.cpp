#include "garbage_after_handshake.h"

#include <random>
#include <string>

#include <libtorrent/peer_connection_handle.hpp>

namespace kestrin::tools {
namespace {

constexpr int kBurstBytes = 4096;

class GarbagePeer : public lt::peer_plugin {
 public:
  GarbagePeer(lt::peer_connection_handle connection, std::shared_ptr<GarbageCounts> counts)
      : connection_(std::move(connection)), counts_(std::move(counts)) {}

  bool on_interested() override {
    if (sent_) return false;
    sent_ = true;
    // A length prefix of 0xffffffff first, so the first "message" is always oversized.
    std::string burst(4, '\xff');
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> byte(0, 255);
    while (burst.size() < kBurstBytes) burst.push_back(static_cast<char>(byte(random)));
    connection_.send_buffer(burst.data(), static_cast<int>(burst.size()));
    ++counts_->sent;
    return true;  // handled: the seeder never unchokes this peer
  }

  void on_disconnect(const lt::error_code&) override {
    if (sent_) ++counts_->disconnected;
  }

 private:
  lt::peer_connection_handle connection_;
  std::shared_ptr<GarbageCounts> counts_;
  bool sent_ = false;  // touched on the session's network thread only
};

class GarbageTorrent : public lt::torrent_plugin {
 public:
  explicit GarbageTorrent(std::shared_ptr<GarbageCounts> counts) : counts_(std::move(counts)) {}
  std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle& connection) override {
    return std::make_shared<GarbagePeer>(connection, counts_);
  }

 private:
  std::shared_ptr<GarbageCounts> counts_;
};

class GarbagePlugin : public lt::plugin {
 public:
  explicit GarbagePlugin(std::shared_ptr<GarbageCounts> counts) : counts_(std::move(counts)) {}
  std::shared_ptr<lt::torrent_plugin> new_torrent(const lt::torrent_handle&, lt::client_data_t) override {
    return std::make_shared<GarbageTorrent>(counts_);
  }

 private:
  std::shared_ptr<GarbageCounts> counts_;
};

}  // namespace

std::shared_ptr<lt::plugin> garbageAfterHandshakePlugin(std::shared_ptr<GarbageCounts> counts) {
  return std::make_shared<GarbagePlugin>(std::move(counts));
}

}  // namespace kestrin::tools
