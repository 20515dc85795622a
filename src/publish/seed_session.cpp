#include "publish/seed_session.h"

#include <chrono>
#include <thread>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_status.hpp>

#include "engine/session_settings.h"

namespace kestrin::publish {
namespace {

using sp = lt::settings_pack;

int chokerSetting(SeedChoker choker) {
  switch (choker) {
    case SeedChoker::RoundRobin: return sp::round_robin;
    case SeedChoker::FastestUpload: return sp::fastest_upload;
    case SeedChoker::AntiLeech: return sp::anti_leech;
  }
  return sp::round_robin;
}

lt::settings_pack seederPack(const SeedOptions& options) {
  sp pack;
  applyPeerConnectionChoices(pack);  // forced RC4 on TCP, as the players' downloaders speak
  pack.set_str(sp::listen_interfaces, options.listen);
  pack.set_bool(sp::enable_upnp, false);
  pack.set_bool(sp::enable_natpmp, false);
  pack.set_bool(sp::enable_dht, false);
  pack.set_bool(sp::enable_lsd, false);
  pack.set_str(sp::dht_bootstrap_nodes, "");
  pack.set_str(sp::user_agent, "kestrin-publish/1.0.0");
  pack.set_int(sp::alert_mask, lt::alert_category::error | lt::alert_category::status | lt::alert_category::tracker);
  pack.set_bool(sp::allow_multiple_connections_per_ip, true);  // players behind one router
  pack.set_int(sp::upload_rate_limit, options.uploadLimit);
  pack.set_int(sp::choking_algorithm, sp::fixed_slots_choker);
  pack.set_int(sp::unchoke_slots_limit, options.settings.unchokeSlots);
  pack.set_int(sp::seed_choking_algorithm, chokerSetting(options.settings.choker));
  pack.set_int(sp::seeding_piece_quota, options.settings.pieceQuota);
  // Off: the seeder makes no connection of its own. Every player dials it from the
  // tracker's list anyway, so nothing is lost, and none of the players' calls meets a
  // call of the seeder's to the same player, or to the seeder's own address.
  pack.set_bool(sp::seeding_outgoing_connections, options.settings.dialOut);
  pack.set_int(sp::stop_tracker_timeout, 2);  // the "stopped" announce, then go
  return pack;
}

}  // namespace

SeedSession::~SeedSession() { stop(); }

SeedStart SeedSession::start(const SeedOptions& options, std::chrono::seconds checkLimit, std::string& detail) {
  try {
    auto session = std::make_unique<lt::session>(lt::session_params(seederPack(options)));
    if (options.uploadLimit > 0) applyLimitsToLocalPeers(*session);
    lt::add_torrent_params params;
    params.ti = std::make_shared<lt::torrent_info>(*options.torrent);
    params.save_path = options.folder.string();
    // Nothing is ever downloaded: a folder that lacks pieces is refused after the check.
    params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    params.flags |= lt::torrent_flags::upload_mode;
    if (options.settings.superSeeding) params.flags |= lt::torrent_flags::super_seeding;
    lt::torrent_handle handle = session->add_torrent(std::move(params));

    const auto deadline = std::chrono::steady_clock::now() + checkLimit;
    lt::torrent_status status = handle.status();
    while (std::chrono::steady_clock::now() < deadline && !status.errc &&
           (status.state == lt::torrent_status::checking_files ||
            status.state == lt::torrent_status::checking_resume_data || !status.has_metadata)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      status = handle.status();
    }
    if (status.errc) {
      detail = status.errc.message();
      return SeedStart::DataIncomplete;
    }
    if (!status.is_seeding) {
      detail = std::to_string(static_cast<int>(status.progress * 1000) / 10.0).substr(0, 5) + " % of the data";
      return SeedStart::DataIncomplete;
    }
    // A seed downloads nothing. Upload mode kept a folder that lacked pieces from
    // fetching them during the check; left on, libtorrent would not announce the torrent.
    handle.unset_flags(lt::torrent_flags::upload_mode);
    // The listen outcome is known once the session has tried.
    const auto listenDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (session->listen_port() == 0 && std::chrono::steady_clock::now() < listenDeadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (session->listen_port() == 0) {
      detail = "cannot listen on " + options.listen;
      return SeedStart::ListenFailed;
    }
    size_ = options.torrent->total_size();
    handle_ = handle;
    session_ = std::move(session);
    return SeedStart::Seeding;
  } catch (const std::exception& error) {
    detail = error.what();
    return SeedStart::Failed;
  }
}

SeedStatus SeedSession::status() const {
  SeedStatus result;
  if (!handle_.is_valid()) return result;
  try {
    const lt::torrent_status s = handle_.status();
    result.peers = s.num_peers;
    result.uploadRate = s.upload_payload_rate;
    result.uploaded = s.total_payload_upload;
    result.copies = size_ > 0 ? static_cast<double>(s.total_payload_upload) / static_cast<double>(size_) : 0;
    result.progress = s.progress;
  } catch (const std::exception&) {
  }
  return result;
}

std::vector<std::string> SeedSession::trackerNews() {
  std::vector<std::string> news;
  if (!session_) return news;
  std::vector<lt::alert*> alerts;
  session_->pop_alerts(&alerts);
  for (const lt::alert* alert : alerts) {
    if (const auto* error = lt::alert_cast<lt::tracker_error_alert>(alert)) {
      news.push_back(std::string(error->tracker_url()) + ": " + error->error.message() +
                     (error->failure_reason()[0] != '\0' ? std::string(" (") + error->failure_reason() + ")" : ""));
      announced_.erase(error->tracker_url());
    } else if (const auto* reply = lt::alert_cast<lt::tracker_reply_alert>(alert)) {
      // The first answer of a tracker, and the first after an error; not every one.
      if (announced_.insert(reply->tracker_url()).second) news.push_back(std::string(reply->tracker_url()) + ": announced");
    }
  }
  return news;
}

std::uint16_t SeedSession::port() const { return session_ ? session_->listen_port() : 0; }

void SeedSession::stop() {
  if (!session_) return;
  try {
    handle_.pause();
  } catch (const std::exception&) {
  }
  handle_ = lt::torrent_handle();
  session_.reset();  // sends "stopped" to the trackers, waits at most stop_tracker_timeout
}

}  // namespace kestrin::publish
