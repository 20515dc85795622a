#pragma once
// A bare libtorrent session as the benchmarks' yardstick: library defaults, except forced
// RC4 like the engine's peers, loopback only, nothing that leaves the machine, and the
// transport and disk back-end chosen by the caller. Or, like for like with the engine,
// the engine's own session for a served document (its settings, extensions and rate
// limits) with none of the engine's code around it: no upkeep, no window. Header-only:
// each benchmark is one executable of its own.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "engine/config_document.h"
#include "engine/disk_thread_pace.h"
#include "engine/session_settings.h"
#include "seeder.h"
#include "wait_until.h"

namespace kestrin::bench {

enum class Transport { tcp, utp };
enum class Disk { mmap, posix };

inline double secondsSince(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// Downloads the torrent (bencoded bytes) into folder with the session; the wall seconds
// from adding the torrent until it seeds, or -1 on timeout.
inline double downloadIn(lt::session& session, const std::string& torrent,
                         const std::filesystem::path& folder, std::chrono::seconds timeout) {
  std::filesystem::create_directories(folder);
  lt::add_torrent_params params;
  params.ti = std::make_shared<lt::torrent_info>(torrent, lt::from_span);
  params.save_path = folder.string();
  const auto began = std::chrono::steady_clock::now();
  lt::torrent_handle handle = session.add_torrent(std::move(params));
  handle.set_flags(lt::torrent_flags::auto_managed);  // as the engine adds it
  if (!tools::waitUntil([&] { return handle.status().is_seeding; }, timeout)) return -1;
  return secondsSince(began);
}

// Downloads the torrent (bencoded bytes) into folder; the wall seconds from adding the
// torrent until it seeds, or -1 on failure or timeout.
inline double bareDownload(const std::string& torrent, const std::filesystem::path& folder,
                           std::chrono::seconds timeout, Transport transport, Disk disk) {
  try {
    lt::settings_pack pack = tools::loopbackPeerSettings(true, 0);
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, transport == Transport::utp);
    pack.set_bool(lt::settings_pack::enable_incoming_utp, transport == Transport::utp);
    lt::session_params sessionParams(std::move(pack));
    if (disk == Disk::posix) sessionParams.disk_io_constructor = lt::posix_disk_io_constructor;
    lt::session session{std::move(sessionParams)};
    return downloadIn(session, torrent, folder, timeout);
  } catch (const std::exception&) {
    return -1;
  }
}

// The same download in the session the engine makes for the document (JSON text): its
// settings, extensions and peer classes, listening on loopback, with the document's
// upload and download limits on the session as the engine sets them while no web seed
// is in the torrent, and the disk threads its job sets once the payload moves fast (the
// session is made with none; this one has no job to add them). -1 also for a document
// that does not read.
inline double engineSessionDownload(const std::string& documentText, const std::string& torrent,
                                    const std::filesystem::path& folder, std::chrono::seconds timeout) {
  ConfigDocument document;
  if (!document.parse(documentText)) return -1;
  try {
    const std::shared_ptr<lt::session> session = createSession(document);
    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    pack.set_int(lt::settings_pack::upload_rate_limit, std::max(0, document.policy.upRate));
    pack.set_int(lt::settings_pack::download_rate_limit, std::max(0, document.policy.downRate));
    session->apply_settings(std::move(pack));
    session->apply_settings(diskThreadSettings(DiskThreadPace::kFastThreads));
    return downloadIn(*session, torrent, folder, timeout);
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace kestrin::bench
