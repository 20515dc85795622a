#pragma once
// A file replaced whole or not at all: a reader, a crash or a full disk never leaves half
// of it. The bytes go to a new file beside it, which is flushed to the disk and renamed
// over the old one; the folder is flushed too, so that the rename itself survives a crash.
#include <string>
#include <string_view>

#include <sys/types.h>

namespace kestrin {

// False when the file cannot be written whole; the old file (if any) is then as it was,
// and no temporary file is left behind. `mode`: the new file's permissions.
bool replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0644);

}  // namespace kestrin
