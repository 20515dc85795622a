#include "engine/content_server.h"

#include <cstdlib>

namespace kestrin {

std::string contentServerBase() {
  const char* fromEnvironment = std::getenv("KESTRIN_CONTENT_SERVER");
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
  return KESTRIN_CONTENT_SERVER_DEFAULT;
}

}  // namespace kestrin
