#pragma once
// The checks a destination folder passes before the download starts: it is named, it
// exists or can be created (one level), and a file can be written in it.
#include <functional>
#include <string>

namespace kestrin {

struct DestinationVerdict {
  bool usable = false;
  std::wstring statusText;  // the status line when the folder is refused
  std::wstring boxText;     // the message box when the folder is refused
};

// Runs the checks in order, showing each step's text through `status`.
DestinationVerdict checkDestination(const std::wstring& folder,
                                    const std::function<void(const std::wstring&)>& status);

using DestinationCheck = std::function<DestinationVerdict(
    const std::wstring& folder, const std::function<void(const std::wstring&)>& status)>;

}  // namespace kestrin
