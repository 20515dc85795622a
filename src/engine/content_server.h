#pragma once
#include <string>

namespace kestrin {

// The content server's base address (scheme and host, no trailing slash): the
// environment variable KESTRIN_CONTENT_SERVER when set and not empty, else the
// address built in at configuration time.
std::string contentServerBase();

}  // namespace kestrin
