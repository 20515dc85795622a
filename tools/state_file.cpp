/*
 * Hands the rewrite to the shared replaceFileAtomically and returns its result.
 */
#include "state_file.h"

#include "common/atomic_file.h"

namespace kestrin::tools {

bool replaceFile(const std::filesystem::path& file, const std::string& text) {
  return replaceFileAtomically(file.string(), text);
}

}  // namespace kestrin::tools
