#pragma once
// A bare libtorrent session as the benchmarks' yardstick: library defaults, except forced
// RC4 like the engine's peers, loopback only, nothing that leaves the machine, and the
// transport and disk back-end chosen by the caller. Header-only: each benchmark is one
// executable of its own.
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

#include "seeder.h"
#include "wait_until.h"

namespace kestrin::bench {

enum class Transport { tcp, utp };
enum class Disk { mmap, posix };

inline double secondsSince(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// Downloads the torrent (bencoded bytes) into folder; the wall seconds from adding the
// torrent until it seeds, or -1 on failure or timeout.
inline double bareDownload(const std::string& torrent, const std::filesystem::path& folder,
                           std::chrono::seconds timeout, Transport transport, Disk disk) {
  try {
    std::filesystem::create_directories(folder);
    lt::settings_pack pack = tools::loopbackPeerSettings(true, 0);
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, transport == Transport::utp);
    pack.set_bool(lt::settings_pack::enable_incoming_utp, transport == Transport::utp);
    lt::session_params sessionParams(std::move(pack));
    if (disk == Disk::posix) sessionParams.disk_io_constructor = lt::posix_disk_io_constructor;
    lt::session session{std::move(sessionParams)};
    lt::add_torrent_params params;
    params.ti = std::make_shared<lt::torrent_info>(torrent, lt::from_span);
    params.save_path = folder.string();
    const auto began = std::chrono::steady_clock::now();
    lt::torrent_handle handle = session.add_torrent(std::move(params));
    if (!tools::waitUntil([&] { return handle.status().is_seeding; }, timeout)) return -1;
    return secondsSince(began);
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace kestrin::bench
