#include <gtest/gtest.h>

#include "common/text.h"
#include "env/xdg_user_dirs.h"

namespace kestrin {
namespace {

TEST(XdgUserDirs, ReadsTheDownloadFolderAsData) {
  const std::wstring home = L"/home/玩家";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::wstring> expected;
  } const cases[] = {
      {"home relative", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", L"/home/玩家/Downloads"},
      {"chinese name", "XDG_DOWNLOAD_DIR=\"$HOME/下载\"", L"/home/玩家/下载"},
      {"absolute", "  XDG_DOWNLOAD_DIR=\"/srv/dl\"\n", L"/srv/dl"},
      {"escaped quote", "XDG_DOWNLOAD_DIR=\"$HOME/a\\\"b\"\n", L"/home/玩家/a\"b"},
      {"last line wins", "XDG_DOWNLOAD_DIR=\"/one\"\nXDG_DOWNLOAD_DIR=\"/two\"\n", L"/two"},
      {"comment", "# XDG_DOWNLOAD_DIR=\"/commented\"\n", std::nullopt},
      {"other folders only", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
      {"relative is not allowed", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
      {"no shell expansion", "XDG_DOWNLOAD_DIR=\"$(rm -rf ~)/x\"\n", std::nullopt},
      {"other variable", "XDG_DOWNLOAD_DIR=\"$HOMEDIR/x\"\n", std::nullopt},
      {"unclosed quote", "XDG_DOWNLOAD_DIR=\"/open\n", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(xdgDownloadDir(c.text, home), c.expected) << c.name;
}

}  // namespace
}  // namespace kestrin
