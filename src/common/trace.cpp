#include "common/trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cwchar>
#include <mutex>
#include <vector>

#include "common/text.h"

namespace kestrin {

namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

TraceSink& sinkSlot() {
  static TraceSink sink;
  return sink;
}

// Formats the whole text, however long, so that it can be cut at a character boundary.
std::wstring formatWide(const wchar_t* format, va_list args) {
  std::vector<wchar_t> buffer(kTraceMaxChars + 3);
  constexpr std::size_t kGiveUpAt = std::size_t{1} << 24;
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vswprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (n >= 0) return std::wstring(buffer.data(), static_cast<std::size_t>(n));
    // glibc answers -1 both for "too small" and for an encoding error; grow a bounded
    // number of times, then keep whatever a full buffer holds.
    if (buffer.size() >= kGiveUpAt) {
      buffer.back() = L'\0';
      return std::wstring(buffer.data());
    }
    buffer.assign(buffer.size() * 4, L'\0');
  }
}

void writeAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void traceLine(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = formatWide(format, args);
  va_end(args);
  if (text.size() > kTraceMaxChars) text.resize(kTraceMaxChars);
  text += L"\r\n";
  const std::string line = wideToUtf8(text);
  writeAll(STDERR_FILENO, line);

  std::lock_guard<std::mutex> lock(sinkMutex());
  if (sinkSlot()) sinkSlot()(line);
}

void setTraceSink(TraceSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  sinkSlot() = std::move(sink);
}

}  // namespace kestrin
