#pragma once
// A second BitTorrent session on 127.0.0.1 (or another address of this host) that seeds one torrent from a folder, with the
// engine's forced RC4 peer encryption (or none at all, when told). No UPnP, NAT-PMP, DHT
// or local service discovery. It can be stopped and started again on the same port, and
// counts the payload bytes it uploaded over all its runs.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "garbage_after_handshake.h"

namespace kestrin::tools {

struct SeederOptions {
  bool encrypted = true;     // false: plain connections only, encryption refused
  int uploadRateLimit = 0;   // bytes/s, 0 unlimited; binds loopback peers too
  bool utp = true;           // false: TCP only (uTP is slow on loopback)
  // Set: a hostile seeder that answers a peer's interest with random bytes, counted here.
  std::shared_ptr<GarbageCounts> garbageAfterHandshake = nullptr;
  // True: file i of the torrent lies in the folder as "<i>", whatever its path in the
  // torrent (for torrents whose paths are hostile on purpose).
  bool filesByIndex = false;
  // The address it listens on and connects from; port 0: an ephemeral one.
  std::string listenAddress = "127.0.0.1";
  std::uint16_t listenPort = 0;
  // True: super-seeding, each peer offered pieces no other peer was offered yet.
  bool superSeeding = false;
};

class Seeder {
 public:
  // torrentBytes: the bencoded torrent; folder: where its content lies.
  Seeder(std::string torrentBytes, std::filesystem::path folder, SeederOptions options = {});
  ~Seeder();
  Seeder(const Seeder&) = delete;
  Seeder& operator=(const Seeder&) = delete;

  // Opens the session and waits (at most 20 s) until the torrent seeds. False on failure.
  bool start();
  // Closes the session: every peer is disconnected, the port is released.
  void stop();

  // Changes the upload limit of this and later runs (bytes/s, 0 unlimited).
  void setUploadRateLimit(int bytesPerSecond);

  std::uint16_t port() const;
  // Payload bytes uploaded, over every run so far.
  std::int64_t uploadedBytes() const;
  // The running torrent, for tests that connect peers by hand; invalid when stopped.
  lt::torrent_handle handle() const;

 private:
  std::string torrentBytes_;
  std::filesystem::path folder_;
  SeederOptions options_;

  mutable std::mutex mutex_;
  std::unique_ptr<lt::session> session_;
  lt::torrent_handle handle_;
  std::uint16_t port_ = 0;
  std::int64_t uploadedBefore_ = 0;  // by runs already stopped
};

// Settings both loopback peers of the tests use: forced RC4 like the engine (or no
// encryption), listening on 127.0.0.1 only (or the address given), no UPnP, NAT-PMP,
// DHT or local service discovery.
lt::settings_pack loopbackPeerSettings(bool encrypted, std::uint16_t port,
                                       const std::string& address = "127.0.0.1");

// Makes the session's rate limits bind peers on loopback as well (the library exempts
// local networks by default).
void limitLocalPeersToo(lt::session& session);

}  // namespace kestrin::tools
