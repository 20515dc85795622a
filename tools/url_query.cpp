/*
 * Splits a request target into its path and its query parameters. Splitting comes before decoding,
 * so an escaped separator stays inside its value: "a=1%262" gives a the value "1&2".
 */
#include "url_query.h"

namespace kestrin::tools {

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the '%'. Otherwise, as in "%zz" or a final "%4", the
    // '%' is kept as it is.
    if (text[i] == '%' && i + 2 < text.size() &&
        hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

std::map<std::string, std::string> queryParameters(const std::string& target) {
  std::map<std::string, std::string> params;
  const auto question = target.find('?');
  if (question == std::string::npos) return params;
  std::size_t begin = question + 1;
  // After a trailing '&', begin equals the size: that last pair is empty and is skipped, and begin
  // then moves past the end.
  while (begin <= target.size()) {
    std::size_t end = target.find('&', begin);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(begin, end - begin);
    const auto eq = pair.find('=');
    if (!pair.empty()) {
      // Without '=', eq is npos and substr takes the whole pair as the name, with an empty value.
      params.emplace(percentDecode(pair.substr(0, eq)),
                     eq == std::string::npos ? std::string() : percentDecode(pair.substr(eq + 1)));
    }
    begin = end + 1;
  }
  return params;
}

std::string targetPath(const std::string& target) {
  return percentDecode(target.substr(0, target.find('?')));
}

}  // namespace kestrin::tools
