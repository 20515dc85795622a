#pragma once
// The per-user folder that keeps small files between runs:
//   <root>/Kestrin/downloader/<entry>/.data
// The root is LOCALAPPDATA, else APPDATA (each counts as unset at 255 characters or
// more), else the XDG data folder, else there is none.
#include <string>

namespace kestrin {

class DataDirectory {
 public:
  // The base folder, or empty when there is none.
  std::wstring dataRoot() const;
  // The entry file's path, creating the three folders on the way; empty without a root.
  std::wstring entryFilePath(const std::wstring& entry) const;
  // 0: written; 2: the file could not be opened, created or written whole. A failed
  // write keeps the earlier content whole.
  int writeEntry(const std::string& content, const std::wstring& entry) const;
  bool entryExists(const std::wstring& entry) const;
  // 0: read and appended to `out`; 1: no such file; 2: it exists but cannot be opened.
  int readEntry(std::string& out, const std::wstring& entry) const;
};

// The entry that holds the last destination folder.
inline constexpr const wchar_t* kDestinationEntry = L"Drovana";

}  // namespace kestrin
