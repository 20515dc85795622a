/*
 * Tests a destination folder step by step, announcing each step through the callback and returning
 * at the first failure; the write test relies on the folder existing by then.
 */
#include "workflow/destination_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text.h"

namespace kestrin {

DestinationVerdict checkDestination(const std::wstring& folder,
                                    const std::function<void(const std::wstring&)>& status) {
  status(L"检查保存路径");
  if (folder.empty()) {
    status(L"目标路径无效");
    return {false, L"目标路径无效", L"请选择有效路径"};
  }
  const std::string path = wideToUtf8(folder);

  status(L"检查存储路径是否存在...");
  struct stat st {};
  // A path that names a regular file passes this test and is refused below, where the probe cannot
  // be opened beneath it.
  if (::stat(path.c_str(), &st) != 0) {
    status(L"目录不存在，建立中");
    // One level only: the parent must exist.
    if (::mkdir(path.c_str(), 0777) != 0) {
      status(L"权限不足");
      return {false, L"权限不足", L"没有权限访问该路径，请选择其他路径"};
    }
  }

  status(L"检查存放路径权限...");
  const std::string probe = path + "/.temp.ck";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    status(L"权限不足");
    return {false, L"权限不足", L"没有该路径写权限，请选择其他路径。"};
  }
  ::close(fd);
  ::unlink(probe.c_str());
  status(L"权限允许。");
  return {true, {}, {}};
}

}  // namespace kestrin
