// The engine's session dialling its own listening socket, as it does when a tracker or a
// peer exchange names it: the dial ends once, as a connection to ourselves, and the
// address is not dialled again. Creates a libtorrent session: run inside a private network
// namespace.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>

#include "configuration_document.h"
#include "engine/config_document.h"
#include "engine/session_settings.h"
#include "small_torrent.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using sp = lt::settings_pack;
using Clock = std::chrono::steady_clock;

// Reads the session's alerts until `until`; returns the outgoing connections to `own`.
int dialsTo(lt::session& session, const lt::tcp::endpoint& own, Clock::time_point until) {
  int dialled = 0;
  std::vector<lt::alert*> alerts;
  while (Clock::now() < until) {
    session.wait_for_alert(100ms);
    session.pop_alerts(&alerts);
    for (const lt::alert* a : alerts) {
      const auto* dial = lt::alert_cast<lt::peer_connect_alert>(a);
      if (dial != nullptr && dial->direction == lt::peer_connect_alert::direction_t::out && dial->endpoint == own)
        ++dialled;
    }
  }
  return dialled;
}

TEST(SelfDialGuard, ADialToItselfEndsOnceAndIsNotRepeated) {
  ASSERT_FALSE(smallTorrent().empty());
  ConfigDocument document;
  // libtorrent dials a peer again one second after the connection ended.
  ASSERT_TRUE(document.parse(tools::configurationDocument(smallTorrent(), {{"min_reconnect_time", "1"}}, {})));
  const std::shared_ptr<lt::session> session = createSession(document);

  sp pack;
  pack.set_str(sp::listen_interfaces, "127.0.0.1:0");
  pack.set_int(sp::alert_mask, lt::alert_category::error | lt::alert_category::connect);
  session->apply_settings(std::move(pack));

  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("kestrin-self-dial-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  lt::add_torrent_params params;
  params.ti = std::make_shared<lt::torrent_info>(lt::span<const char>(smallTorrent().data(),
                                                                      static_cast<std::ptrdiff_t>(smallTorrent().size())),
                                                 lt::from_span);
  params.save_path = folder.string();
  const lt::torrent_handle handle = session->add_torrent(std::move(params));
  ASSERT_GT(session->listen_port(), 0);
  const lt::tcp::endpoint own(lt::make_address("127.0.0.1"), session->listen_port());

  // Without the guard the session dialled itself six times in these six seconds, each
  // dial a key exchange at both ends.
  handle.connect_peer(own);
  int dialled = dialsTo(*session, own, Clock::now() + 4s);
  // Named again, as the next peer exchange would: the address stays banned.
  handle.connect_peer(own);
  dialled += dialsTo(*session, own, Clock::now() + 2s);
  EXPECT_EQ(dialled, 1);

  session->remove_torrent(handle);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace kestrin
