#include "workflow/c_locale_format.h"

#include <locale.h>

#include <cstdarg>
#include <cwchar>

namespace kestrin {

namespace {

// The C locale as an object of its own, made once and kept for the process's life.
locale_t cLocale() {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// Makes the C locale the calling thread's locale until the end of the scope.
class ThreadLocaleScope {
 public:
  explicit ThreadLocaleScope(locale_t locale)
      : previous_(locale != static_cast<locale_t>(0) ? ::uselocale(locale)
                                                      : static_cast<locale_t>(0)) {}
  ~ThreadLocaleScope() {
    if (previous_ != static_cast<locale_t>(0)) ::uselocale(previous_);
  }
  ThreadLocaleScope(const ThreadLocaleScope&) = delete;
  ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

 private:
  locale_t previous_;
};

}  // namespace

std::wstring formatInCLocale(const wchar_t* format, ...) {
  wchar_t buffer[256];
  int n = 0;
  {
    const ThreadLocaleScope scope(cLocale());
    va_list args;
    va_start(args, format);
    n = std::vswprintf(buffer, sizeof buffer / sizeof buffer[0], format, args);
    va_end(args);
  }
  return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<std::size_t>(n));
}

}  // namespace kestrin
