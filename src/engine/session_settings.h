#pragma once
// The engine's BitTorrent session: the document's settings plus the engine's fixed
// choices (fingerprint, forced RC4 encryption, port mapping, DHT, local discovery,
// extensions, no listening until the job starts).
#include <memory>

#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

namespace kestrin {

class ConfigDocument;

// How the engine speaks to peers: the encrypted handshake and RC4 forced both ways, TCP
// only. The publisher's seeders take the same, so that every player can reach them.
void applyPeerConnectionChoices(lt::settings_pack& pack);

// The settings the session is created with: the document's, then the fixed choices.
lt::settings_pack sessionSettings(const ConfigDocument& document);

// libtorrent dials web seeds (and peers beyond those a tracker's answer names) on its
// session tick, every 500 ms by default: a download started between two ticks waited up
// to half a second for its first byte. The session is made ticking every 100 ms; once
// the download is under way (a peer known or connected, a web seed connected, or the job
// complete or paused) the job puts back libtorrent's default with these settings, since
// every tick also visits each connection and dials more peers.
lt::settings_pack underWaySettings();

// The session's disk threads (aio_threads, and hashing_threads with them), which the job
// sets to what the download's pace calls for (DiskThreadPace).
lt::settings_pack diskThreadSettings(int threads);

// True unless the document sets ignore_limits_on_local_network to true: the rate limits
// then bind peers on local networks too.
bool limitsBindLocalPeers(const ConfigDocument& document);

// Puts every address in the global peer class alone, so that the session's rate limits
// bind peers on loopback and private networks too (libtorrent exempts them otherwise).
void applyLimitsToLocalPeers(lt::session& session);

// Creates the session with sessionSettings, the extensions ut_pex, ut_metadata and
// smart_ban, in that order, the guard against dials to itself (engine/self_dial_guard.h),
// the grace for requests after a choke (engine/choke_grace.h), and with the peer class
// filter limitsBindLocalPeers asks for. Throws what libtorrent throws.
std::shared_ptr<lt::session> createSession(const ConfigDocument& document);

}  // namespace kestrin
