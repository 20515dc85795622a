#pragma once
// Reads the download folder out of the text of an XDG user-dirs.dirs file.
#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

// The value of XDG_DOWNLOAD_DIR with "$HOME" replaced by `home`. The file is read as
// data, never run: only the two forms the format allows are taken, "$HOME/..." and an
// absolute "/...", each in double quotes. The last valid line wins. nullopt when the
// text names no download folder.
std::optional<std::wstring> xdgDownloadDir(std::string_view fileText, const std::wstring& home);

}  // namespace kestrin
