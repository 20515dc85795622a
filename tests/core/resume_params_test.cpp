// The resume data file read into the job's parameters. The folder is not trusted: a
// ".fastresume" file there must not make libtorrent take unchecked files as complete, nor
// move a file out of the folder. The session test runs in a private network namespace.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "engine/load_torrent.h"
#include "engine/resume_params.h"
#include "env_test_support.h"
#include "small_torrent.h"
#include "torrent_maker.h"

namespace kestrin {
namespace {

lt::add_torrent_params loadedBase() {
  lt::add_torrent_params base;
  EXPECT_EQ(loadTorrent(smallTorrent(), base.ti), EngineResult::Ok);
  return base;
}

// Resume data for the small torrent that claims every piece, optionally in seed mode and
// with its file renamed out of the folder.
struct Claims {
  bool seedMode = true;
  bool renamed = true;
};
std::vector<char> forgedResume(const lt::torrent_info& torrent, Claims claims = {}) {
  lt::add_torrent_params forged;
  forged.info_hashes = torrent.info_hashes();
  forged.have_pieces.resize(torrent.num_pieces(), true);
  forged.verified_pieces = forged.have_pieces;
  if (claims.seedMode) forged.flags = lt::torrent_flags::seed_mode;
  if (claims.renamed) forged.renamed_files[lt::file_index_t(0)] = "../Setup.exe";
  forged.active_time = 100;
  forged.total_uploaded = 5;
  return lt::write_resume_data_buf(forged);
}

TEST(ResumeParams, KeepsCountersButNoClaimOnTheFolder) {
  const lt::add_torrent_params base = loadedBase();
  ASSERT_NE(base.ti, nullptr);
  const std::vector<char> resume = forgedResume(*base.ti);

  const lt::add_torrent_params params = resumeParams(base, "/tmp/destination", resume);
  EXPECT_EQ(params.ti, base.ti);
  EXPECT_EQ(params.save_path, "/tmp/destination");
  EXPECT_TRUE(params.flags & lt::torrent_flags::paused);
  EXPECT_EQ(params.active_time, 100);
  EXPECT_EQ(params.total_uploaded, 5);
  EXPECT_TRUE(params.have_pieces.empty());
  EXPECT_TRUE(params.verified_pieces.empty());
  EXPECT_FALSE(params.flags & lt::torrent_flags::seed_mode);
  EXPECT_TRUE(params.renamed_files.empty());
}

// Resume files of the right torrent that try to steer the job: none of it is taken,
// whatever else the file holds; its counters still are.
TEST(ResumeParams, TakesNothingThatSteersTheJob) {
  const lt::add_torrent_params base = loadedBase();
  ASSERT_NE(base.ti, nullptr);
  using Forge = void (*)(lt::add_torrent_params&);
  struct Case {
    const char* name;
    Forge forge;
  };
  const Case cases[] = {
      {"every file priority 0",
       [](lt::add_torrent_params& p) { p.file_priorities.assign(1, lt::dont_download); }},
      {"every piece priority 0",
       [](lt::add_torrent_params& p) { p.piece_priorities.assign(64, lt::dont_download); }},
      {"upload, share and stop-when-ready modes",
       [](lt::add_torrent_params& p) {
         p.flags |= lt::torrent_flags::upload_mode | lt::torrent_flags::share_mode |
                    lt::torrent_flags::stop_when_ready | lt::torrent_flags::super_seeding;
       }},
      {"rate limits and connection caps",
       [](lt::add_torrent_params& p) {
         p.upload_limit = 1;
         p.download_limit = 1;
         p.max_connections = 2;
         p.max_uploads = 1;
       }},
      {"trackers, web seeds and peers elsewhere",
       [](lt::add_torrent_params& p) {
         p.trackers = {"http://198.51.100.7/announce"};
         p.tracker_tiers = {0};
         p.url_seeds = {"http://198.51.100.7/Setup.exe"};
         p.peers = {lt::tcp::endpoint(lt::make_address("198.51.100.7"), 6881)};
         p.banned_peers = {lt::tcp::endpoint(lt::make_address("127.0.0.1"), 10010)};
       }},
      {"blocks of unfinished pieces",
       [](lt::add_torrent_params& p) { p.unfinished_pieces[lt::piece_index_t(0)] = lt::bitfield(1, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lt::add_torrent_params forged;
    forged.info_hashes = base.ti->info_hashes();
    forged.total_downloaded = 7;
    forged.total_uploaded = 5;
    forged.active_time = 100;
    forged.seeding_time = 30;
    forged.added_time = 1700000000;
    forged.completed_time = 1700000100;
    c.forge(forged);
    const lt::add_torrent_params params =
        resumeParams(base, "/tmp/destination", lt::write_resume_data_buf(forged));
    EXPECT_TRUE(params.file_priorities.empty());
    EXPECT_TRUE(params.piece_priorities.empty());
    EXPECT_EQ(params.flags & ~lt::torrent_flags::paused, base.flags & ~lt::torrent_flags::paused &
                                                             ~lt::torrent_flags::duplicate_is_error);
    EXPECT_EQ(params.upload_limit, base.upload_limit);
    EXPECT_EQ(params.download_limit, base.download_limit);
    EXPECT_EQ(params.max_connections, base.max_connections);
    EXPECT_EQ(params.max_uploads, base.max_uploads);
    EXPECT_EQ(params.trackers, base.trackers);
    EXPECT_EQ(params.url_seeds, base.url_seeds);
    EXPECT_TRUE(params.peers.empty());
    EXPECT_TRUE(params.banned_peers.empty());
    EXPECT_TRUE(params.unfinished_pieces.empty());
    EXPECT_EQ(params.total_downloaded, 7);
    EXPECT_EQ(params.total_uploaded, 5);
    EXPECT_EQ(params.active_time, 100);
    EXPECT_EQ(params.seeding_time, 30);
    EXPECT_EQ(params.added_time, 1700000000);
    EXPECT_EQ(params.completed_time, 1700000100);
  }
}

TEST(ResumeParams, UnusableResumeDataFallsBackToTheEngineParameters) {
  const lt::add_torrent_params base = loadedBase();
  ASSERT_NE(base.ti, nullptr);
  lt::add_torrent_params other;
  other.info_hashes = lt::info_hash_t(lt::sha1_hash("01234567890123456789"));
  other.active_time = 100;
  const std::vector<char> otherTorrent = lt::write_resume_data_buf(other);
  const std::vector<char> valid = forgedResume(*base.ti);
  const std::vector<char> truncated(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2));
  const std::string garbage = "d4:infoi";

  struct Case {
    const char* name;
    lt::span<const char> bytes;
  };
  for (const Case& c : {Case{"empty", {}}, Case{"other torrent", otherTorrent},
                        Case{"truncated", truncated}, Case{"garbage", garbage}}) {
    SCOPED_TRACE(c.name);
    const lt::add_torrent_params params = resumeParams(base, "/tmp/destination", c.bytes);
    EXPECT_EQ(params.ti, base.ti);
    EXPECT_EQ(params.save_path, "/tmp/destination");
    EXPECT_TRUE(params.flags & lt::torrent_flags::paused);
    EXPECT_EQ(params.active_time, 0);
  }
}

// What libtorrent makes of the folder once it has checked it. The right installer is
// found only at its place inside the folder; another file is never taken on the resume
// data's word.: the state once the torrent has been checked.
lt::torrent_status addAndCheck(lt::session& session, lt::add_torrent_params params) {
  lt::torrent_handle handle = session.add_torrent(std::move(params));
  handle.resume();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    session.wait_for_alert(std::chrono::milliseconds(100));
    std::vector<lt::alert*> alerts;
    session.pop_alerts(&alerts);
    for (const lt::alert* a : alerts) {
      if (lt::alert_cast<lt::torrent_checked_alert>(a) != nullptr) return handle.status();
    }
  }
  ADD_FAILURE() << "the torrent was not checked in time";
  return handle.status();
}

TEST(ResumeParams, LibtorrentChecksTheFolderWhateverTheResumeFileClaims) {
  const lt::add_torrent_params base = loadedBase();
  ASSERT_NE(base.ti, nullptr);

  lt::settings_pack pack;
  pack.set_str(lt::settings_pack::listen_interfaces, "");
  pack.set_bool(lt::settings_pack::enable_dht, false);
  pack.set_bool(lt::settings_pack::enable_lsd, false);
  pack.set_bool(lt::settings_pack::enable_upnp, false);
  pack.set_bool(lt::settings_pack::enable_natpmp, false);
  pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::status | lt::alert_category::error);

  struct Case {
    const char* name;
    std::uint32_t payloadSeed;  // 1 is the torrent's content
    Claims claims;
    bool seeding;
  };
  for (const Case& c : {Case{"the right installer, file renamed away", 1, {true, true}, true},
                        Case{"another file of its size, every piece claimed", 2, {false, false}, false},
                        Case{"another file of its size, seed mode", 2, {true, false}, false}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    ASSERT_TRUE(tools::writePayload(std::filesystem::path(folder.path()) / "Setup.exe",
                                    static_cast<std::uint64_t>(base.ti->total_size()), c.payloadSeed));
    lt::session session(pack);
    const std::vector<char> resume = forgedResume(*base.ti, c.claims);
    const lt::torrent_status status = addAndCheck(session, resumeParams(base, folder.path(), resume));
    EXPECT_EQ(status.is_seeding, c.seeding);
    EXPECT_EQ(status.num_pieces, c.seeding ? base.ti->num_pieces() : 0);
  }
}

}  // namespace
}  // namespace kestrin
