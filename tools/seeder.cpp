/*
 * Runs a libtorrent session that seeds one torrent from a folder and can be stopped and started
 * again. start() copies its settings under mutex_, builds the session without the lock and stores
 * it in the members only once it seeds; stop() moves it out again before closing it. Between runs,
 * port_ keeps the port to listen on again and uploadedBefore_ the bytes of the runs that ended.
 */
#include "seeder.h"

#include <chrono>
#include <thread>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

namespace kestrin::tools {

using sp = lt::settings_pack;

lt::settings_pack loopbackPeerSettings(bool encrypted, std::uint16_t port,
                                       const std::string& address) {
  sp pack;
  pack.set_str(sp::listen_interfaces, address + ":" + std::to_string(port));
  pack.set_bool(sp::enable_upnp, false);
  pack.set_bool(sp::enable_natpmp, false);
  pack.set_bool(sp::enable_dht, false);
  pack.set_bool(sp::enable_lsd, false);
  pack.set_str(sp::dht_bootstrap_nodes, "");
  pack.set_int(sp::alert_mask, lt::alert_category::error);
  // Peers on one host share an address, and libtorrent by default accepts a single connection per
  // IP.
  pack.set_bool(sp::allow_multiple_connections_per_ip, true);
  if (encrypted) {
    pack.set_int(sp::out_enc_policy, sp::pe_forced);
    pack.set_int(sp::in_enc_policy, sp::pe_forced);
    // The forced policies demand an encrypted handshake; this level also demands RC4 for the data
    // after it, so a peer offering only plaintext there is turned down.
    pack.set_int(sp::allowed_enc_level, sp::pe_rc4);
    pack.set_bool(sp::prefer_rc4, true);
  } else {
    pack.set_int(sp::out_enc_policy, sp::pe_disabled);
    pack.set_int(sp::in_enc_policy, sp::pe_disabled);
    pack.set_int(sp::allowed_enc_level, sp::pe_plaintext);
  }
  return pack;
}

void limitLocalPeersToo(lt::session& session) {
  lt::ip_filter classes;
  const auto global = static_cast<std::uint32_t>(lt::session::global_peer_class_id);
  // A rule's value is a mask with one bit per peer class. Giving the whole IPv4 and IPv6 ranges
  // the global class alone takes loopback peers out of the local class, and the session's rate
  // limits are those of the global class.
  classes.add_rule(lt::address_v4::any(), lt::address_v4::broadcast(), 1u << global);
  classes.add_rule(lt::address_v6::any(),
                   lt::make_address_v6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), 1u << global);
  session.set_peer_class_filter(classes);
}

Seeder::Seeder(std::string torrentBytes, std::filesystem::path folder, SeederOptions options)
    : torrentBytes_(std::move(torrentBytes)),
      folder_(std::move(folder)),
      options_(options),
      port_(options.listenPort) {}

Seeder::~Seeder() { stop(); }

// Returns true at once when a session is already running. On failure the members stay as they
// were: the new session is a local until the last lines, so an early return destroys it.
bool Seeder::start() {
  std::unique_ptr<lt::session> session;
  lt::torrent_handle handle;
  std::uint16_t port = 0;
  SeederOptions options;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session_) return true;
    // Copied so that the lock is not held during the wait for seeding, which would block port()
    // and uploadedBytes() for up to 20 seconds.
    port = port_;
    options = options_;
  }
  try {
    sp pack = loopbackPeerSettings(options.encrypted, port, options.listenAddress);
    pack.set_bool(sp::enable_incoming_utp, options.utp);
    pack.set_bool(sp::enable_outgoing_utp, options.utp);
    pack.set_int(sp::upload_rate_limit, options.uploadRateLimit);
    session = std::make_unique<lt::session>(lt::session_params(std::move(pack)));
    if (options.uploadRateLimit > 0) limitLocalPeersToo(*session);
    if (options.garbageAfterHandshake)
      session->add_extension(garbageAfterHandshakePlugin(options.garbageAfterHandshake));
    lt::add_torrent_params params;
    // Throws when the bytes are not a valid torrent; the catch below turns that into false.
    params.ti = std::make_shared<lt::torrent_info>(torrentBytes_, lt::from_span);
    params.save_path = folder_.string();
    if (options.filesByIndex) {
      for (const lt::file_index_t i : params.ti->files().file_range())
        params.renamed_files[i] = std::to_string(static_cast<int>(i));
    }
    // The default flags add a torrent paused and auto-managed, leaving its start to the session's
    // queue. Without both it starts right away.
    params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    if (options.superSeeding) params.flags |= lt::torrent_flags::super_seeding;
    handle = session->add_torrent(std::move(params));
  } catch (const std::exception&) {
    return false;
  }
  // Verifying the data takes a moment; the seeder is useful once it seeds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool seeding = false;
  while (!seeding && std::chrono::steady_clock::now() < deadline) {
    seeding = handle.status().is_seeding;
    if (!seeding) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A listen port of 0 means that no listen socket is open, so peers could not connect even though
  // the data was verified.
  if (!seeding || session->listen_port() == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // When port 0 was asked for, this is the port the system chose, and the next start() asks for it
  // again.
  port_ = session->listen_port();
  handle_ = handle;
  session_ = std::move(session);
  return true;
}

void Seeder::stop() {
  std::unique_ptr<lt::session> session;
  lt::torrent_handle handle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_) return;
    // status() waits for the session's thread, so it is called on a copy of the handle, outside
    // the lock.
    handle = handle_;
  }
  std::int64_t uploaded = 0;
  try {
    handle.pause();  // no upload after this count
    uploaded = handle.status().total_payload_upload;
  } catch (const std::exception&) {
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // uploadedBytes() copies handle_ and uploadedBefore_ under this lock too. Changing both in one
    // step keeps it from adding this run twice, once from the total and once from the live handle.
    uploadedBefore_ += uploaded;
    handle_ = lt::torrent_handle();
    session = std::move(session_);
  }
  // Tell the tracker at once instead of waiting for it to answer the "stopped" event.
  sp pack;
  pack.set_int(sp::stop_tracker_timeout, 1);
  session->apply_settings(pack);
  // Destroying the session waits for its shutdown. It was moved out of session_ first, so other
  // callers need not wait for mutex_ meanwhile.
  session.reset();
}

void Seeder::setUploadRateLimit(int bytesPerSecond) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stored even while a session runs, because the next start() builds its settings from options_.
  options_.uploadRateLimit = bytesPerSecond;
  if (!session_) return;
  sp pack;
  pack.set_int(sp::upload_rate_limit, bytesPerSecond);
  session_->apply_settings(pack);  // posted to the session; returns at once
}

std::uint16_t Seeder::port() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_;
}

std::int64_t Seeder::uploadedBytes() const {
  lt::torrent_handle handle;
  std::int64_t total = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handle = handle_;
    total = uploadedBefore_;
  }
  // The handle is invalid while stopped, and the total then comes from earlier runs alone. With
  // 3000 bytes from those and 500 in the current run, the result is 3500.
  if (handle.is_valid()) {
    try {
      total += handle.status().total_payload_upload;
    } catch (const std::exception&) {
    }
  }
  return total;
}

lt::torrent_handle Seeder::handle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handle_;
}

}  // namespace kestrin::tools
