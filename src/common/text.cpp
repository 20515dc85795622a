/*
 * Converts between UTF-8 and wide strings one code point at a time, writing a replacement where a
 * unit cannot be converted, so bad input never makes either direction fail.
 */
#include "common/text.h"

#include <boost/locale/utf.hpp>

namespace kestrin {

namespace utf = boost::locale::utf;

namespace {
constexpr utf::code_point kReplacement = 0xFFFD;
}

std::wstring utf8ToWide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  const char* it = utf8.data();
  const char* const end = it + utf8.size();
  while (it != end) {
    const char* const at = it;
    const utf::code_point c = utf::utf_traits<char>::decode(it, end);
    if (c == utf::illegal || c == utf::incomplete) {
      out.push_back(static_cast<wchar_t>(kReplacement));
      // A failed decode may have moved `it` past a good byte: E2 41 must give U+FFFD and then "A",
      // not lose the "A".
      it = at + 1;  // resynchronise on the next byte
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
  return out;
}

std::string wideToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (const wchar_t w : wide) {
    utf::code_point c = static_cast<utf::code_point>(w);
    if (!utf::is_valid_codepoint(c)) c = kReplacement;
    utf::utf_traits<char>::encode(c, std::back_inserter(out));
  }
  return out;
}

}  // namespace kestrin
