#pragma once
// Hostile configuration documents for the tests of the version check, each made from a
// good document: "truncated" (its first half), "oversized" (the document followed by
// blanks up to 65 MiB, past the fetch's 64 MiB cap), "non-utf8" (a key with bytes that
// are not UTF-8, the rest intact) and "nested" (100 000 '[').
#include <optional>
#include <string>

namespace kestrin::tools {

// The hostile form `kind` of `document`; none for an unknown kind.
std::optional<std::string> hostileDocument(const std::string& kind, const std::string& document);

}  // namespace kestrin::tools
