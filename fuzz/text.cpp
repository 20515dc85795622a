// The UTF-8 and wide conversions. The input is read once as UTF-8 and once as wide
// characters; whatever it holds, utf8ToWide yields only valid code points, wideToUtf8
// yields valid UTF-8, and both round trips hold where they must.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text.h"

using namespace kestrin;

namespace {

bool validCodePoint(wchar_t c) {
  const auto v = static_cast<std::uint32_t>(c);
  return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF);
}

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing
// past U+10FFFF.
bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t length;
    std::uint32_t c;
    if (b < 0x80) { length = 1; c = b; }
    else if ((b & 0xE0) == 0xC0) { length = 2; c = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { length = 3; c = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { length = 4; c = b & 0x07; }
    else return false;
    if (s.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view utf8(reinterpret_cast<const char*>(data), size);
  const std::wstring wide = utf8ToWide(utf8);
  if (wide.size() > utf8.size()) std::abort();
  for (const wchar_t c : wide) {
    if (!validCodePoint(c)) std::abort();
  }
  const std::string back = wideToUtf8(wide);
  if (!validUtf8(back) || utf8ToWide(back) != wide) std::abort();
  if (validUtf8(utf8) && back != utf8) std::abort();

  std::wstring raw(size / sizeof(wchar_t), L'\0');
  std::memcpy(raw.data(), data, raw.size() * sizeof(wchar_t));
  const std::string encoded = wideToUtf8(raw);
  if (!validUtf8(encoded)) std::abort();
  const std::wstring decoded = utf8ToWide(encoded);
  if (decoded.size() != raw.size()) std::abort();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (decoded[i] != (validCodePoint(raw[i]) ? raw[i] : L'\uFFFD')) std::abort();
  }
  return 0;
}
