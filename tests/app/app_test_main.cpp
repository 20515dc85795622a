// Runs the window tests on Qt's offscreen platform, with every per-user folder (home,
// XDG folders, LOCALAPPDATA, APPDATA) and the working directory in a private temporary
// folder that is removed at the end. The session bus's address points at nothing there:
// no window of a test reaches the desktop's real bus; tests that want one start their own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app_fixture.h"

namespace {

std::filesystem::path makeUserFolders() {
  char pattern[] = "/tmp/kestrin-app-tests.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  const std::filesystem::path root(pattern);
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {
      {"HOME", "home"},           {"LOCALAPPDATA", "localappdata"},
      {"APPDATA", "appdata"},     {"XDG_CONFIG_HOME", "xdg-config"},
      {"XDG_DATA_HOME", "xdg-data"}, {"XDG_CACHE_HOME", "xdg-cache"},
      {"XDG_STATE_HOME", "xdg-state"}, {"XDG_RUNTIME_DIR", "xdg-runtime"},
  };
  for (const auto& f : folders) {
    const std::filesystem::path dir = root / f.folder;
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    ::setenv(f.variable, dir.c_str(), 1);
  }
  const std::string noBus = "unix:path=" + (root / "no-session-bus").string();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", noBus.c_str(), 1);
  std::filesystem::create_directories(root / "work");
  std::filesystem::current_path(root / "work");
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  const std::filesystem::path root = makeUserFolders();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int result = 0;
  {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    result = RUN_ALL_TESTS();
  }
  std::filesystem::current_path("/");
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return result;
}
