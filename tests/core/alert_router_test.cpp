// The session's one alert reader: an alert that one wait's thread reads reaches every
// other wait registered for it, whether or not that wait's thread is waiting just then.
// Before, each wait read the queue for itself and dropped what it did not want, so a
// second wait ran out its time for an alert the first had already taken. The sessions
// run in a private network namespace.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include "engine/alert_router.h"
#include "engine/load_torrent.h"
#include "private_network.h"
#include "torrent_maker.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

class AlertRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(enterPrivateNetwork()) << "session tests run inside a private network namespace";
    root_ = std::filesystem::temp_directory_path() / ("kestrin-alerts-" + std::to_string(::getpid()));
    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::listen_interfaces, "");
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error);
    session_ = std::make_shared<lt::session>(pack);
    router_ = std::make_unique<AlertRouter>(session_);
  }
  void TearDown() override {
    router_.reset();
    session_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // A torrent of its own (payload seed n) added to the session, paused.
  lt::torrent_handle addTorrent(std::uint32_t n) {
    tools::TorrentOptions options;
    options.content = root_ / std::to_string(n) / "Setup.exe";
    if (!tools::writePayload(options.content, 32 * 1024, n)) return {};
    lt::add_torrent_params params;
    if (loadTorrent(tools::makeTorrent(options), params.ti) != EngineResult::Ok) return {};
    params.save_path = options.content.parent_path().string();
    params.flags |= lt::torrent_flags::paused;
    params.flags &= ~lt::torrent_flags::auto_managed;
    return session_->add_torrent(std::move(params));
  }

  static AlertRouter::Match removed(const lt::torrent_handle& handle) {
    const lt::info_hash_t hashes = handle.info_hashes();
    return [hashes](const lt::alert& a) {
      const auto* gone = lt::alert_cast<lt::torrent_removed_alert>(&a);
      return gone != nullptr && gone->info_hashes == hashes;
    };
  }
  static AlertRouter::Match resumeSaved(const lt::torrent_handle& handle) {
    return [handle](const lt::alert& a) {
      const auto* saved = lt::alert_cast<lt::save_resume_data_alert>(&a);
      return saved != nullptr && saved->handle == handle;
    };
  }

  std::filesystem::path root_;
  std::shared_ptr<lt::session> session_;
  std::unique_ptr<AlertRouter> router_;
};

TEST_F(AlertRouterTest, AnAlertReadForOneWaitReachesAnotherThatIsNotWaiting) {
  const lt::torrent_handle kept = addTorrent(1);
  const lt::torrent_handle leaving = addTorrent(2);
  ASSERT_TRUE(kept.is_valid() && leaving.is_valid());

  AlertWait removal(*router_, removed(leaving));
  AlertWait resume(*router_, resumeSaved(kept));
  session_->remove_torrent(leaving);
  // Both alerts come; the resume wait's thread reads the queue until its own is there.
  kept.save_resume_data();
  ASSERT_TRUE(resume.waitFor(10s));
  // The removal was read meanwhile (or arrives now): it is not lost.
  EXPECT_TRUE(removal.waitFor(10s));
}

TEST_F(AlertRouterTest, WaitsOnTwoThreadsAreBothMet) {
  std::vector<lt::torrent_handle> handles;
  for (std::uint32_t n = 1; n <= 4; ++n) handles.push_back(addTorrent(n));
  for (const auto& handle : handles) ASSERT_TRUE(handle.is_valid());

  std::vector<std::unique_ptr<AlertWait>> waits;
  for (const auto& handle : handles) waits.push_back(std::make_unique<AlertWait>(*router_, removed(handle)));
  for (const auto& handle : handles) session_->remove_torrent(handle);
  std::vector<int> met(handles.size(), 0);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < waits.size(); ++i)
      threads.emplace_back([&, i] { met[i] = waits[i]->waitFor(10s) ? 1 : 0; });
  }
  EXPECT_EQ(met, std::vector<int>(handles.size(), 1));
}

TEST_F(AlertRouterTest, AWaitWhoseAlertNeverComesEndsAtItsDeadline) {
  const lt::torrent_handle kept = addTorrent(1);
  ASSERT_TRUE(kept.is_valid());
  AlertWait removal(*router_, removed(kept));
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(removal.waitFor(300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);

  // With the session gone, a wait ends at its deadline too, reading nothing.
  session_.reset();
  EXPECT_FALSE(removal.waitFor(100ms));
}

}  // namespace
}  // namespace kestrin
