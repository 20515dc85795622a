/*
 * Finds the download folder by scanning the text line by line and keeping the latest line that
 * parses. Each line must carry the key, then a quoted value, then one of the two accepted path
 * forms; failing any step yields nullopt, so comments and malformed lines are skipped without
 * ending the scan.
 */
#include "env/xdg_user_dirs.h"

#include "common/text.h"

namespace kestrin {

namespace {

constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
constexpr std::string_view kHome = "$HOME";

// The text between the double quotes of `value`, backslash escapes undone; nullopt
// when the quotes are missing.
std::optional<std::string> unquote(std::string_view value) {
  if (value.empty() || value.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') return out;
    // The character after a backslash is taken literally, so \" adds a quote to the value instead
    // of closing it.
    if (c == '\\' && i + 1 < value.size()) {
      out.push_back(value[++i]);
    } else {
      out.push_back(c);
    }
  }
  return std::nullopt;
}

std::optional<std::wstring> folderOfLine(std::string_view line, const std::wstring& home) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  line.remove_prefix(start);
  if (line.substr(0, kKey.size()) != kKey) return std::nullopt;
  const std::optional<std::string> value = unquote(line.substr(kKey.size()));
  if (!value) return std::nullopt;
  const std::string_view v = *value;
  // The character after the prefix is checked so that "$HOMEWORK/x" is not taken for "$HOME". With
  // home "/home/user", "$HOME/Files" becomes "/home/user/Files".
  if (v.substr(0, kHome.size()) == kHome &&
      (v.size() == kHome.size() || v[kHome.size()] == '/')) {
    return home + utf8ToWide(v.substr(kHome.size()));
  }
  if (!v.empty() && v.front() == '/') return utf8ToWide(v);
  return std::nullopt;
}

}  // namespace

std::optional<std::wstring> xdgDownloadDir(std::string_view fileText, const std::wstring& home) {
  std::optional<std::wstring> found;
  while (!fileText.empty()) {
    const std::size_t end = fileText.find('\n');
    const std::string_view line = fileText.substr(0, end);
    if (auto folder = folderOfLine(line, home)) found = std::move(folder);
    // The last line may lack a newline. Without this break, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would never end.
    if (end == std::string_view::npos) break;
    fileText.remove_prefix(end + 1);
  }
  return found;
}

}  // namespace kestrin
