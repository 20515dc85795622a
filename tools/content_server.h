#pragma once
// A loopback content server: answers "/games/arvik/seed/arvik.php?x=N" (any N) with a
// configuration document made of a torrent and setting and policy overrides. It can be
// told to answer another status, another body or a fault instead.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "http_server.h"
#include "publish/recommended_document.h"

namespace kestrin::tools {

inline constexpr const char* kSeedDocumentPath = "/games/arvik/seed/arvik.php";

class ContentServer {
 public:
  explicit ContentServer(std::string torrentBytes = {});

  // Overrides, written under the document's own key names: a setting goes under
  // configuration.settings, a policy value under configuration.config.
  void setSetting(const std::string& key, const std::string& value);
  void setPolicy(const std::string& key, const std::string& value);
  // Every override of a set, each in its group.
  void setOverrides(const publish::DocumentOverrides& overrides);
  void setTorrent(std::string torrentBytes);  // empty: the document has no torrent

  // Answers with this status (the document still goes as body).
  void setStatus(int status);
  // Answers with this body instead of the document; nullopt restores the document.
  void setBody(std::optional<std::string> body);
  void setFault(HttpFault fault);

  // The document as served: JSON, the torrent in lower-case hexadecimal.
  std::string document() const;

  std::string baseUrl() const { return server_.baseUrl(); }
  std::uint16_t port() const { return server_.port(); }
  int requestCount() const { return server_.requestCount(); }
  void stop() { server_.stop(); }

 private:
  HttpReply answer(const HttpRequest& request);

  mutable std::mutex mutex_;
  std::string torrent_;
  std::map<std::string, std::string> settings_;
  std::map<std::string, std::string> policy_;
  int status_ = 200;
  std::optional<std::string> body_;
  HttpFault fault_ = HttpFault::None;
  HttpServer server_;  // last: it may call answer() as soon as it exists
};

}  // namespace kestrin::tools
