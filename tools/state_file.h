#pragma once
// A small text file that a running program rewrites whole (common/atomic_file.h), so
// that a reader never sees half of it.
#include <filesystem>
#include <string>

namespace kestrin::tools {

// False when it cannot be written.
bool replaceFile(const std::filesystem::path& file, const std::string& text);

}  // namespace kestrin::tools
