/*
 * Supplies the two halves of the configuration document's address; the environment is consulted
 * again on each call for the base.
 */
#include "engine/content_server.h"

#include <cstdlib>

namespace kestrin {

std::string contentServerBase() {
  const char* fromEnvironment = std::getenv("KESTRIN_CONTENT_SERVER");
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
  return KESTRIN_CONTENT_SERVER_DEFAULT;
}

std::string configDocumentPath(unsigned x) {
  return "/games/arvik/seed/arvik.php?x=" + std::to_string(x);
}

}  // namespace kestrin
