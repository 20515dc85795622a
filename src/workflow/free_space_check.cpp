/*
 * Decides whether a destination has room for the torrent's files not yet present there, and
 * returns the verdict with any text to show. The engine supplies the file list and total size, the
 * caller's query the free megabytes.
 */
#include "workflow/free_space_check.h"

#include "workflow/c_locale_format.h"
#include "common/text.h"
#include "common/trace.h"
#include "env/system_queries.h"

namespace kestrin {

namespace {

// The total in megabytes plus one, in printf's %g form (3338.86, 11774.6), with a decimal
// point whatever the process's locale.
std::wstring shortOfSpaceText(std::int64_t totalBytes) {
  // %g keeps six significant digits: 3500000000 bytes give 3338.86.
  const std::wstring figure =
      formatInCLocale(L"%g", static_cast<double>(totalBytes) / 1024 / 1024 + 1);
  return std::wstring(L"磁盘空间不足，此文件需要") + figure + L"MB." + L"请选择其他路径";
}

}  // namespace

FreeSpaceVerdict decideFreeSpace(EngineApi& engine, const std::wstring& destination,
                                 const FreeMegabytesQuery& freeMegabytes) {
  const std::wstring prefix = destination + L"/";
  const FileList list = engine.fileList();
  if (list.files.empty()) return {FreeSpaceVerdict::NoFiles, {}};

  // Presence alone counts: a file found at its path adds nothing, whatever its size there.
  std::int64_t missing = 0;
  for (const auto& file : list.files)
    if (!localSystem().pathExists(prefix + utf8ToWide(file.path))) missing += file.size;

  const std::int64_t total = engine.poll().totalSize;
  if (missing > total) {
    traceLine(L"file size error!\n");
    return {FreeSpaceVerdict::SizeError, {}};
  }

  const std::int64_t free = freeMegabytes(destination);
  // Rounded down, so the comparison adds one: 1572864 missing bytes give 1, and 2 MB must be free.
  const std::int64_t needed = missing / 1024 / 1024;
  if (free < needed + 1) return {FreeSpaceVerdict::Short, shortOfSpaceText(total)};
  return {FreeSpaceVerdict::Room, L"准备开始下载游戏安装包，请点击「开始」--->"};
}

}  // namespace kestrin
