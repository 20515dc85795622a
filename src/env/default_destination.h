#pragma once
// The proposed download folder and the free space of the volume under a path.
#include <cstdint>
#include <string>

namespace kestrin {

class SystemQueries;  // see env/system_queries.h

// Free megabytes of the file system holding `path` (its nearest existing ancestor when
// the path does not exist yet); 0 when the query fails.
std::uint32_t getFreeDiskSpaceMB(const std::wstring& path);
std::uint32_t getFreeDiskSpaceMB(const std::wstring& path, SystemQueries& system);

// The folder to propose: the working directory (unless it is a system folder or the home
// folder itself), else the user's download folder, else the last mounted file system
// with room joined with "Downloads"; may be empty.
std::wstring getDefaultDestination();
std::wstring getDefaultDestination(SystemQueries& system);

}  // namespace kestrin
