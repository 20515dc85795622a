#include "hostile_document.h"

#include <cstddef>

namespace kestrin::tools {

std::optional<std::string> hostileDocument(const std::string& kind, const std::string& document) {
  if (kind == "truncated") return document.substr(0, document.size() / 2);
  if (kind == "oversized") {
    constexpr std::size_t kSize = std::size_t{65} << 20;
    std::string body = document;
    if (body.size() < kSize) body.append(kSize - body.size(), ' ');
    return body;
  }
  if (kind == "non-utf8") {
    // A structurally valid document: only the key's bytes are wrong.
    const std::string anchor = "\"configuration\":{";
    std::string body = document;
    const auto at = body.find(anchor);
    if (at == std::string::npos) return std::nullopt;
    body.insert(at + anchor.size(), "\"key\xff\xfe\xc3\x28\":\"1\",");
    return body;
  }
  if (kind == "nested") return std::string(100000, '[');
  return std::nullopt;
}

}  // namespace kestrin::tools
