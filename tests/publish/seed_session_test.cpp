// The publisher's seeder: it refuses a folder without the data, and serves a peer that
// speaks as the players' downloaders do (forced RC4, TCP) and no plain peer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_status.hpp>

#include "engine/session_settings.h"
#include "private_network.h"
#include "publish/seed_session.h"
#include "publish_fixture.h"
#include "seeder.h"

namespace kestrin::publish {
namespace {

using namespace std::chrono_literals;

// A downloading peer on loopback: the engine's way of speaking to peers, or plain.
// `story` gets what the peer's connections did when the download does not complete.
bool downloads(const std::string& torrent, const std::filesystem::path& folder, std::uint16_t seederPort,
               bool likeTheDownloader, std::chrono::seconds limit, std::string* story = nullptr) {
  lt::settings_pack pack = tools::loopbackPeerSettings(false, 0);
  if (likeTheDownloader) applyPeerConnectionChoices(pack);
  pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error | lt::alert_category::connect);
  lt::session session(lt::session_params(std::move(pack)));
  lt::add_torrent_params params;
  params.ti = std::make_shared<lt::torrent_info>(torrent, lt::from_span);
  params.save_path = folder.string();
  lt::torrent_handle handle = session.add_torrent(std::move(params));
  handle.connect_peer(lt::tcp::endpoint(lt::make_address("127.0.0.1"), seederPort));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<lt::alert*> alerts;
  while (std::chrono::steady_clock::now() < deadline) {
    if (handle.status().is_seeding) return true;
    std::this_thread::sleep_for(50ms);
    session.pop_alerts(&alerts);
    for (const lt::alert* alert : alerts) {
      if (story != nullptr) *story += alert->message() + "\n";
    }
  }
  if (story != nullptr) {
    const lt::torrent_status status = handle.status();
    *story += "state " + std::to_string(static_cast<int>(status.state)) + ", progress " +
              std::to_string(status.progress) + ", peers " + std::to_string(status.num_peers) + "\n";
  }
  return false;
}

class SeedSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(enterPrivateNetwork()) << "run the tests in a private network namespace"; }
  // The seeder of `installer`, from the folder it was made in, on a loopback port of its own.
  SeedOptions seederOf(const Installer& installer) const {
    SeedOptions options;
    options.torrent = std::make_shared<lt::torrent_info>(installer.torrent, lt::from_span);
    options.folder = scratch_.path() / "seed";
    options.listen = "127.0.0.1:0";
    return options;
  }
  ScratchFolder scratch_;
};

TEST_F(SeedSessionTest, ServesThePlayersWayAndRefusesPlainPeers) {
  const Installer installer = makeInstaller(scratch_.path() / "seed", 300 * 1024);
  const SeedOptions options = seederOf(installer);
  SeedSession seeder;
  std::string detail;
  ASSERT_EQ(seeder.start(options, 30s, detail), SeedStart::Seeding) << detail;
  ASSERT_NE(seeder.port(), 0);

  EXPECT_FALSE(downloads(installer.torrent, scratch_.path() / "plain", seeder.port(), false, 3s));
  std::string story;
  ASSERT_TRUE(downloads(installer.torrent, scratch_.path() / "player", seeder.port(), true, 30s, &story)) << story;
  EXPECT_EQ(fileBytes(scratch_.path() / "player" / "arvik_setup.exe"), fileBytes(installer.file));
  const SeedStatus status = seeder.status();
  EXPECT_GE(status.uploaded, 300 * 1024);
  EXPECT_GE(status.copies, 1.0);
  seeder.stop();
}

// A seeder that does not dial out still takes every call, and serves it.
TEST_F(SeedSessionTest, ServesAPlayerThatCallsWhetherOrNotItDialsOut) {
  const Installer installer = makeInstaller(scratch_.path() / "seed", 300 * 1024);
  for (const bool dialOut : {true, false}) {
    SCOPED_TRACE(dialOut ? "dialling out" : "not dialling out");
    SeedOptions options = seederOf(installer);
    options.settings.dialOut = dialOut;
    SeedSession seeder;
    std::string detail;
    ASSERT_EQ(seeder.start(options, 30s, detail), SeedStart::Seeding) << detail;
    const std::filesystem::path player = scratch_.path() / (dialOut ? "player-out" : "player-in");
    std::string story;
    ASSERT_TRUE(downloads(installer.torrent, player, seeder.port(), true, 30s, &story)) << story;
    EXPECT_EQ(fileBytes(player / "arvik_setup.exe"), fileBytes(installer.file));
    seeder.stop();
  }
}

TEST_F(SeedSessionTest, RefusesAFolderWithoutTheWholeInstaller) {
  const Installer installer = makeInstaller(scratch_.path() / "seed", 300 * 1024);
  ASSERT_TRUE(tools::writePayload(installer.file, 150 * 1024));  // cut in half
  const SeedOptions options = seederOf(installer);
  SeedSession seeder;
  std::string detail;
  EXPECT_EQ(seeder.start(options, 30s, detail), SeedStart::DataIncomplete);
  EXPECT_NE(detail.find("% of the data"), std::string::npos) << detail;
  EXPECT_EQ(fileBytes(installer.file).size(), 150u * 1024) << "the seeder downloaded";
}

}  // namespace
}  // namespace kestrin::publish
