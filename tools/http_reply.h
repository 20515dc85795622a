#pragma once
// A reply of a status and a plain body, for the tools' handlers.
#include <string>
#include <utility>

#include "http_server.h"

namespace kestrin::tools {

inline HttpReply plainReply(int status, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

}  // namespace kestrin::tools
