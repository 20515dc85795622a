#pragma once
// printf-style formatting of the window's texts in the C locale, whatever locale the
// process runs in: QApplication applies the environment's locale to the C library, and
// under a decimal-comma locale (de_DE, fr_FR, ru_RU …) "%.1f" would give "35,7".
#include <string>

namespace kestrin {

// Like swprintf into a short buffer, with the C locale's numbers (a decimal point, no
// grouping). The calling thread's locale is switched only for the duration of the call
// (uselocale), so neither other threads nor a later setlocale by any library change the
// result. Texts longer than 255 characters are cut; a format error gives an empty text.
std::wstring formatInCLocale(const wchar_t* format, ...);

}  // namespace kestrin
