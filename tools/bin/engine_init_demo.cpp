// Initialises the engine from the content server and prints what it got.
// The server's address comes from KESTRIN_CONTENT_SERVER, else the built-in one.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include "engine/content_server.h"
#include "engine/download_engine.h"

// Runs one engine initialisation and, if it succeeds, reads the settings back from the live
// session, so the printout shows what libtorrent holds. A failed run prints just the result code
// and exits with 1.
int main() {
  using sp = lt::settings_pack;
  const std::string host = kestrin::contentServerBase();
  // The remainder keeps the number within 0 to 99999: a draw of 1234567 passes 34567.
  const std::string path = kestrin::configDocumentPath(std::random_device{}() % 100000);
  std::printf("content server: %s\nrequest: %s\n", host.c_str(), path.c_str());

  kestrin::DownloadEngine& engine = kestrin::DownloadEngine::instance();
  const kestrin::EngineResult result = engine.init(host, path);
  std::printf("init: %d\n", kestrin::codeOf(result));
  if (result == kestrin::EngineResult::Ok) {
    const auto session = engine.session();
    const sp settings = session->get_settings();
    const auto policy = engine.policy();
    std::printf("user agent: %s\n", settings.get_str(sp::user_agent).c_str());
    std::printf("peer fingerprint: %s\n", settings.get_str(sp::peer_fingerprint).c_str());
    // Both directions must match: outgoing pe_forced with incoming pe_enabled prints "NOT forced".
    const bool forced = settings.get_int(sp::out_enc_policy) == sp::pe_forced &&
                        settings.get_int(sp::in_enc_policy) == sp::pe_forced;
    // The level is compared for equality, so pe_both prints "NOT RC4 only" even when prefer_rc4 is
    // set.
    const bool rc4Only = settings.get_int(sp::allowed_enc_level) == sp::pe_rc4 &&
                         settings.get_bool(sp::prefer_rc4);
    std::printf("encryption: %s, %s\n", forced ? "forced both ways" : "NOT forced",
                rc4Only ? "RC4 only" : "NOT RC4 only");
    // The port is asked of the session, not the settings, since it is known once the listen socket
    // is open.
    std::printf("num_want: %d, peer_turnover: %d%%, listening port: %d\n",
                settings.get_int(sp::num_want), settings.get_int(sp::peer_turnover),
                static_cast<int>(session->listen_port()));
    std::printf("policy: upRate %d, downRate %d, reportProtocol %s\n", policy.upRate,
                policy.downRate, policy.reportProtocol.c_str());
  }
  // _Exit does not flush stdio buffers, so without this call piped output could be lost.
  std::fflush(stdout);
  // The engine lives until the process ends; its session is not taken down in order.
  std::_Exit(result == kestrin::EngineResult::Ok ? 0 : 1);
}
