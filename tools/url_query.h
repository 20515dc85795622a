#pragma once
// Reading the query of a request target: "path?a=1&b=%41".
#include <map>
#include <string>

namespace kestrin::tools {

// Decodes %XX escapes and '+' (as a space).
std::string percentDecode(const std::string& text);

// The decoded name/value pairs of the query; a name given twice keeps its first value.
std::map<std::string, std::string> queryParameters(const std::string& target);

// The target without its query, decoded.
std::string targetPath(const std::string& target);

}  // namespace kestrin::tools
