#pragma once
// A seeder for the publisher's own machines: one BitTorrent session that seeds the
// installer's torrent from a folder, speaking to peers as the downloader does (forced
// RC4, TCP), with the seeder's settings for a launch-day crowd and an optional upload cap.
// No DHT, local discovery, UPnP or NAT-PMP: it is found through the tracker.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include "publish/seeder_defaults.h"

namespace kestrin::publish {

struct SeedOptions {
  std::shared_ptr<const lt::torrent_info> torrent;
  std::filesystem::path folder;       // where the torrent's files lie
  std::string listen = "0.0.0.0:6881";  // libtorrent's listen_interfaces form
  int uploadLimit = 0;                // bytes/s for the whole session; 0: none
  SeederSettings settings = seederDefaults();
};

enum class SeedStart {
  Seeding,
  ListenFailed,    // the address could not be listened on
  DataIncomplete,  // the folder does not hold every piece
  Failed,          // the session or the torrent could not be made
};

struct SeedStatus {
  int peers = 0;
  std::int64_t uploadRate = 0;  // payload bytes/s
  std::int64_t uploaded = 0;    // payload bytes since the start
  double copies = 0;            // uploaded over the torrent's size
  double progress = 0;          // of the data, while checking
};

class SeedSession {
 public:
  SeedSession() = default;
  ~SeedSession();
  SeedSession(const SeedSession&) = delete;
  SeedSession& operator=(const SeedSession&) = delete;

  // Checks the folder's data against the torrent and seeds it. `detail` says more on a
  // failure. Waits for the check (bounded by `checkLimit`).
  SeedStart start(const SeedOptions& options, std::chrono::seconds checkLimit, std::string& detail);
  SeedStatus status() const;
  // What the trackers said since the last call: their first answer, and every error.
  std::vector<std::string> trackerNews();
  std::uint16_t port() const;
  // Stops: tells the tracker, closes every connection.
  void stop();

 private:
  std::unique_ptr<lt::session> session_;
  lt::torrent_handle handle_;
  std::int64_t size_ = 0;
  std::set<std::string> announced_;  // trackers that have answered since their last error
};

}  // namespace kestrin::publish
