#pragma once
#include <string>

namespace kestrin {

// The content server's base address (scheme and host, no trailing slash): the
// environment variable KESTRIN_CONTENT_SERVER when set and not empty, else the
// address built in at configuration time.
std::string contentServerBase();

// The configuration document's path on the content server with the query number `x`
// (drawn anew for each run, so that no cache on the way answers with an old document).
std::string configDocumentPath(unsigned x);

}  // namespace kestrin
