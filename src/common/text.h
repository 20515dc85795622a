#pragma once
// Conversions between the UTF-8 byte strings that the program stores and hands to the
// engine, and the wide strings it shows. wchar_t holds UTF-32 here.
#include <string>
#include <string_view>

namespace kestrin {

// Invalid or truncated UTF-8 sequences become U+FFFD, one per offending byte.
std::wstring utf8ToWide(std::string_view utf8);

// Code points that cannot be encoded (surrogates, values past U+10FFFF) become U+FFFD.
std::string wideToUtf8(std::wstring_view wide);

}  // namespace kestrin
