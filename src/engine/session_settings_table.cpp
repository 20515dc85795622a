/*
 * Holds the constant table that pairs each document setting with a typed default and its place in
 * libtorrent's settings_pack. Two helpers build the plain rows, and rows whose value must be
 * converted are written out in full: auto_upload_slots_rate_based, for one, feeds
 * choking_algorithm. The table is filled during static initialisation and stays constant, so later
 * readers need no lock, but another file's static initialisers must not rely on it. The row count
 * is fixed by kSessionSettingCount: a surplus row fails to compile, while a missing one would
 * leave a row with an empty key at the end.
 */
#include "engine/session_settings_table.h"

#include <array>

namespace kestrin {
namespace {

using C = SettingConversion;
using I = std::int32_t;

// The key serves twice, as the document's name and as the settings_pack name. The type of value
// picks the variant alternative and with it the setting's type: I{60} gives std::int32_t, false
// gives bool. Both names are views, so the key's characters must outlive the table, as string
// literals do.
SettingRow copy(std::string_view key, SettingValue value) {
  return {key, std::move(value), key, C::Copy};
}
// The default is still stored, so the row keeps a type and a value although packName is empty:
// lazy_bitfields is a bool row holding true. Such a setting can still matter elsewhere, as
// ignore_limits_on_local_network does for the peer class filter.
SettingRow none(std::string_view key, SettingValue value) {
  return {key, std::move(value), {}, C::None};
}

// The defaults are the document's own, not libtorrent's. "none": libtorrent 2.0 has
// removed the setting or keeps it only as a deprecated name without effect.
const std::array<SettingRow, kSessionSettingCount> table = {{
    copy("user_agent", std::string("kestrin_downloader1.0.0")),
    copy("tracker_completion_timeout", I{60}),
    copy("tracker_receive_timeout", I{40}),
    copy("stop_tracker_timeout", I{5}),
    copy("tracker_maximum_response_length", I{1048576}),
    copy("piece_timeout", I{20}),
    copy("request_timeout", I{50}),
    copy("request_queue_time", I{3}),
    copy("max_allowed_in_request_queue", I{250}),
    copy("max_out_request_queue", I{200}),
    copy("whole_pieces_threshold", I{20}),
    copy("peer_timeout", I{120}),
    copy("urlseed_timeout", I{20}),
    copy("urlseed_pipeline_size", I{5}),
    copy("urlseed_wait_retry", I{30}),
    copy("file_pool_size", I{40}),
    copy("allow_multiple_connections_per_ip", true),
    copy("max_failcount", I{3}),
    copy("min_reconnect_time", I{60}),
    copy("peer_connect_timeout", I{7}),
    none("ignore_limits_on_local_network", false),  // the session's peer class filter
    copy("connection_speed", I{10}),
    copy("send_redundant_have", false),
    none("lazy_bitfields", true),
    copy("inactivity_timeout", I{600}),
    copy("unchoke_interval", I{15}),
    copy("optimistic_unchoke_interval", I{30}),
    copy("num_want", I{200}),
    copy("initial_picker_threshold", I{4}),
    copy("allowed_fast_set_size", I{10}),
    copy("max_queued_disk_bytes", I{262144}),
    copy("handshake_timeout", I{10}),
    copy("use_dht_as_fallback", false),
    none("free_torrent_hashes", true),
    copy("upnp_ignore_nonrouters", false),
    copy("send_buffer_watermark", I{102400}),
    none("auto_upload_slots", true),
    {"auto_upload_slots_rate_based", true, "choking_algorithm", C::Choker},
    copy("use_parole_mode", true),
    none("cache_size", I{1024}),  // 2.0 leaves caching to the operating system
    none("cache_buffer_chunk_size", I{16}),
    none("cache_expiry", I{60}),
    none("use_read_cache", true),
    copy("disk_io_write_mode", I{0}),
    copy("disk_io_read_mode", I{0}),
    none("coalesce_reads", false),
    none("coalesce_writes", false),
    {"peer_turnover", 0.01f, "peer_turnover", C::Percent},
    {"peer_turnover_cutoff", 1.1f, "peer_turnover_cutoff", C::Percent},
    copy("close_redundant_connections", true),
    copy("auto_scrape_interval", I{1800}),
    copy("auto_scrape_min_interval", I{300}),
    copy("max_peerlist_size", I{4000}),
    copy("max_paused_peerlist_size", I{4000}),
    copy("min_announce_interval", I{300}),
    copy("prioritize_partial_pieces", false),
    copy("auto_manage_startup", I{120}),
    copy("rate_limit_ip_overhead", true),
    copy("announce_to_all_trackers", false),
    copy("announce_to_all_tiers", false),
    copy("prefer_udp_trackers", true),
    none("strict_super_seeding", false),
    copy("seeding_piece_quota", I{3}),
    none("max_sparse_regions", I{0}),
    none("lock_disk_cache", true),
    copy("max_rejects", I{50}),
    copy("recv_socket_buffer_size", I{0}),
    copy("send_socket_buffer_size", I{0}),
    none("optimize_hashing_for_speed", true),
    none("file_checks_delay_per_block", I{0}),
    none("disk_cache_algorithm", I{1}),
    copy("read_cache_line_size", I{16}),
    copy("write_cache_line_size", I{32}),
    copy("optimistic_disk_retry", I{600}),
    none("allow_reordered_disk_operations", true),
    copy("max_suggest_pieces", I{10}),
    none("drop_skipped_requests", false),
    none("low_prio_disk", true),
    copy("local_service_announce_interval", I{300}),
    copy("udp_tracker_token_expiry", I{60}),
    copy("report_true_downloaded", false),
    copy("strict_end_game_mode", true),
    none("broadcast_lsd", false),
}};

}  // namespace

// The span views the static array itself, so callers may keep it without copying the rows.
std::span<const SettingRow> sessionSettingsTable() { return table; }

}  // namespace kestrin
