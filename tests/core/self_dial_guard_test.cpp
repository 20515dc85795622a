// The engine's session dialling its own listening socket, as it does when a tracker or a
// peer exchange names it: the dial ends once, as a connection to ourselves, and the
// address is not dialled again. Creates a libtorrent session, in a network namespace of
// its own.
#include <gtest/gtest.h>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include "configuration_document.h"
#include "dials_to_itself.h"
#include "engine/config_document.h"
#include "engine/load_torrent.h"
#include "engine/session_settings.h"
#include "env_test_support.h"
#include "private_network.h"
#include "small_torrent.h"

namespace kestrin {
namespace {

using sp = lt::settings_pack;

TEST(SelfDialGuard, ADialToItselfEndsOnceAndIsNotRepeated) {
  ASSERT_TRUE(enterPrivateNetwork()) << "session tests run inside a private network namespace";
  ASSERT_FALSE(smallTorrent().empty());
  ConfigDocument document;
  // libtorrent dials a peer again one second after the connection ended.
  ASSERT_TRUE(document.parse(tools::configurationDocument(smallTorrent(), {{"min_reconnect_time", "1"}}, {})));
  const std::shared_ptr<lt::session> session = createSession(document);

  sp pack;
  pack.set_str(sp::listen_interfaces, "127.0.0.1:0");
  pack.set_int(sp::alert_mask, lt::alert_category::error | lt::alert_category::connect);
  session->apply_settings(std::move(pack));

  const TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  lt::add_torrent_params params;
  ASSERT_EQ(loadTorrent(smallTorrent(), params.ti), EngineResult::Ok);
  params.save_path = folder.path();
  const lt::torrent_handle handle = session->add_torrent(std::move(params));
  ASSERT_GT(session->listen_port(), 0);
  // Without the guard the session dialled itself six times in these six seconds, each
  // dial a key exchange at both ends.
  EXPECT_EQ(dialsToItself(*session, handle), 1);

  session->remove_torrent(handle);
}

}  // namespace
}  // namespace kestrin
