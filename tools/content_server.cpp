#include "content_server.h"

#include "configuration_document.h"

namespace kestrin::tools {

ContentServer::ContentServer(std::string torrentBytes)
    : torrent_(std::move(torrentBytes)),
      server_([this](const HttpRequest& request) { return answer(request); }) {}

void ContentServer::setSetting(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_[key] = value;
}

void ContentServer::setPolicy(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  policy_[key] = value;
}

void ContentServer::setOverrides(const publish::DocumentOverrides& overrides) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, value] : overrides.settings) settings_[key] = value;
  for (const auto& [key, value] : overrides.config) policy_[key] = value;
}

void ContentServer::setTorrent(std::string torrentBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  torrent_ = std::move(torrentBytes);
}

void ContentServer::setStatus(int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = status;
}

void ContentServer::setBody(std::optional<std::string> body) {
  std::lock_guard<std::mutex> lock(mutex_);
  body_ = std::move(body);
}

void ContentServer::setFault(HttpFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = fault;
}

std::string ContentServer::document() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return configurationDocument(torrent_, settings_, policy_);
}

HttpReply ContentServer::answer(const HttpRequest& request) {
  const std::string prefix = std::string(kSeedDocumentPath) + "?x=";
  if (request.target.rfind(prefix, 0) != 0) return {404, "not found\n", {}, HttpFault::None, 0};
  HttpReply reply;
  std::optional<std::string> body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reply.status = status_;
    reply.fault = fault_;
    body = body_;
  }
  reply.body = body ? *body : document();
  reply.headers.emplace_back("Content-Type", "application/json");
  return reply;
}

}  // namespace kestrin::tools
