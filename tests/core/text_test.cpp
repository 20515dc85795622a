#include <gtest/gtest.h>

#include "common/text.h"

namespace kestrin {
namespace {

struct ConversionCase {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

TEST(TextConversion, RoundTripsValidText) {
  const ConversionCase cases[] = {
      {"empty", "", L""},
      {"ascii", "C:/Games", L"C:/Games"},
      {"chinese", "/home/玩家/下载", L"/home/玩家/下载"},
      {"astral", "\xF0\x9F\x8E\xAE", std::wstring(1, static_cast<wchar_t>(0x1F3AE))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << c.name;
    EXPECT_EQ(wideToUtf8(c.wide), c.utf8) << c.name;
  }
}

TEST(TextConversion, InvalidUtf8BecomesReplacementCharacters) {
  const wchar_t r = 0xFFFD;
  const ConversionCase cases[] = {
      {"lone continuation", "a\x80z", std::wstring{L'a', r, L'z'}},
      {"cut sequence at end", "ok\xE4\xB8", std::wstring{L'o', L'k', r, r}},
      {"overlong slash", "\xC0\xAF", std::wstring{r, r}},
      {"invalid lead byte", "\xFF", std::wstring{r}},
      {"encoded surrogate", "\xED\xA0\x80", std::wstring{r, r, r}},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << c.name;
}

TEST(TextConversion, UnencodableWideCharactersBecomeReplacement) {
  const std::wstring wide{L'x', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)};
  EXPECT_EQ(wideToUtf8(wide), "x\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kestrin
