#pragma once
// The resume data file beside the download: savePath + "/" + torrent name + ".fastresume".
// Paths are UTF-8 byte strings, which Linux takes as they are.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrin {

// Larger files are not read. Resume data of one installer holds a few bytes per piece
// (a few KiB for a multi-GiB file; v2 hash trees, 32 bytes per 16 KiB block, stay under
// 10 MiB for 4 GiB): anything near this size was not written by the engine.
inline constexpr std::int64_t kResumeDataFileLimit = 64 << 20;

std::string resumeDataPath(const std::string& savePath, const std::string& torrentName);

// The whole file into buffer; false when it cannot be opened or read, is not a regular
// file, or is larger than kResumeDataFileLimit. Throws nothing.
bool readResumeDataFile(const std::string& path, std::vector<char>& buffer);

// Replaces the file with bytes, whole or not at all (common/atomic_file.h): a failed
// write (full disk, no permission) leaves the old file as it was and no partial file.
bool replaceResumeDataFile(const std::string& path, const std::vector<char>& bytes);

// Deletes the file if it exists.
void removeResumeDataFile(const std::string& path);

}  // namespace kestrin
