#pragma once
// The debug trace: one formatted line, at most kTraceMaxChars characters, followed by
// "\r\n". Lines go to standard error as UTF-8, each in a single write, so lines of
// several threads never interleave.
#include <cstddef>
#include <functional>
#include <string>

namespace kestrin {

inline constexpr std::size_t kTraceMaxChars = 4093;

// Wide printf-style format: wide string arguments are passed with %ls.
void traceLine(const wchar_t* format, ...);

// Receives every trace line (UTF-8, "\r\n" included) in addition to standard error.
// Used by tests to read what was traced. Pass an empty function to remove it.
using TraceSink = std::function<void(const std::string& line)>;
void setTraceSink(TraceSink sink);

}  // namespace kestrin
