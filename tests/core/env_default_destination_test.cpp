/*
 * Runs getDefaultDestination on a machine made of tables and checks both the folder it names and
 * the folders it made on the way. The working directory comes first, unless it is the home folder,
 * a system folder, too long or without room. Next is the profile's download folder, taken from
 * user-dirs.dirs or else Downloads, and last a Downloads folder on the mount that sorts last among
 * those with room. With no room anywhere the result is empty.
 */
#include <gtest/gtest.h>

#include "common/text.h"
#include "env/default_destination.h"
#include "env_fake_system.h"

namespace kestrin {
namespace {

// Mounts of every machine below; cases change the free megabytes through `room`.
// "/proc" and "/sys" have room but are virtual and sort after the real ones, so a
// table that kept them would pick them.
struct Room {
  // A case changes just the fields it names: {.home = 0} still leaves 100 MB on the root, so the
  // case of the full working volume ends at /Downloads.
  std::uint32_t root = 100, home = 100, data = 0, usb = 0;
};

FakeSystem machine(const Room& room) {
  FakeSystem system;
  // Not in sorted order: /media/usb stands before /data but sorts after it, and is picked with 3
  // MB against 20000, so neither the table's order nor the larger space decides.
  system.mounts = {{L"/", "ext4", room.root},         {L"/home", "ext4", room.home},
                   {L"/proc", "proc", 50},            {L"/media/usb", "vfat", room.usb},
                   {L"/data", "xfs", room.data},      {L"/sys", "sysfs", 50}};
  // /home/q has no Downloads folder, so cases that lead there have to make one. /home/x/usr and
  // /usrdata catch a system folder check that looks for the name anywhere or compares a bare
  // prefix.
  system.folders = {L"/home/p",    L"/home/p/Downloads", L"/home/p/games", L"/home/q",
                    L"/home/x/usr", L"/usr/bin",         L"/usrdata",      L"/var/lib"};
  system.variables = {{"HOME", L"/home/p"}};
  return system;
}

struct DestinationCase {
  const char* name;
  std::wstring cwd;
  Room room;
  std::map<std::string, std::wstring> variables;  // added to or replacing HOME
  std::map<std::wstring, std::string> files;
  std::wstring expected;
  // Compared whole and in order, so an empty list means that nothing may be made.
  std::vector<std::wstring> created;
};

const std::wstring kLongDir = L"/home/p/" + std::wstring(1100, L'a');

// The XDG_CONFIG_HOME case lands on /data/dl although /data has 0 MB: the download folder's own
// volume is not what decides. HOME with a slash at its end rules out the working directory even
// though USERPROFILE names the profile.
TEST(DefaultDestination, FollowsTheCandidatesInOrder) {
  const DestinationCase cases[] = {
      {"working directory with room", L"/home/p/games", {}, {}, {}, L"/home/p/games", {}},
      {"working directory with one MB", L"/home/p/games", {.home = 1}, {}, {}, L"/home/p/games", {}},
      {"home folder passed over", L"/home/p", {}, {}, {}, L"/home/p/Downloads", {}},
      {"home folder passed over for its XDG download folder 下载", L"/home/p", {}, {},
       {{L"/home/p/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"}},
       L"/home/p/下载", {L"/home/p/下载"}},
      {"HOME named with a slash at its end is the home folder too", L"/home/p", {},
       {{"HOME", L"/home/p/"}, {"USERPROFILE", L"/home/q"}}, {}, L"/home/q/Downloads",
       {L"/home/q/Downloads"}},
      {"root passed over", L"/", {}, {}, {}, L"/home/p/Downloads", {}},
      {"/usr/bin passed over", L"/usr/bin", {}, {}, {}, L"/home/p/Downloads", {}},
      {"/var/lib passed over", L"/var/lib", {}, {}, {}, L"/home/p/Downloads", {}},
      {"/home/x/usr is no system folder", L"/home/x/usr", {}, {}, {}, L"/home/x/usr", {}},
      {"/usrdata is no system folder", L"/usrdata", {}, {}, {}, L"/usrdata", {}},
      {"unreadable working directory", L"", {}, {}, {}, L"/home/p/Downloads", {}},
      {"over-long working directory counts as empty", kLongDir, {}, {}, {}, L"/home/p/Downloads", {}},
      {"working directory on a full volume", L"/home/p/games", {.home = 0}, {}, {},
       L"/Downloads", {}},
      {"USERPROFILE before HOME", L"/", {}, {{"USERPROFILE", L"/home/q"}}, {},
       L"/home/q/Downloads", {L"/home/q/Downloads"}},
      {"missing Downloads folder is created", L"/", {}, {{"HOME", L"/home/q"}}, {},
       L"/home/q/Downloads", {L"/home/q/Downloads"}},
      {"XDG download folder 下载", L"/", {}, {},
       {{L"/home/p/.config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                            "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
                                            "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"}},
       L"/home/p/下载", {L"/home/p/下载"}},
      {"XDG_CONFIG_HOME names the file", L"/", {}, {{"XDG_CONFIG_HOME", L"/home/p/cfg"}},
       {{L"/home/p/cfg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/data/dl\"\n"},
        {L"/home/p/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/wrong\"\n"}},
       L"/data/dl", {L"/data/dl"}},
      {"profile on a full volume: last drive with room", L"/", {.home = 0, .data = 20000, .usb = 3},
       {}, {}, L"/media/usb/Downloads", {}},
      {"drives: a full later one does not win", L"/", {.root = 5, .home = 0, .data = 1, .usb = 0},
       {}, {}, L"/data/Downloads", {}},
      {"drives: only the root, one slash", L"/", {.root = 7, .home = 0}, {}, {}, L"/Downloads", {}},
      {"no profile: the drives decide", L"/", {.root = 0}, {{"HOME", L""}}, {}, L"/home/Downloads", {}},
      {"no room anywhere", L"/home/p/games", {.root = 0, .home = 0}, {}, {}, L"", {}},
  };
  for (const auto& c : cases) {
    FakeSystem system = machine(c.room);
    system.cwd = c.cwd.empty() ? std::nullopt : std::optional<std::wstring>(c.cwd);
    // This path of 1108 characters is made to exist, so it is turned down for its length and not
    // because it is missing.
    if (c.cwd == kLongDir) system.folders.insert(kLongDir);
    for (const auto& [name, value] : c.variables) system.variables[name] = value;
    system.files = c.files;
    EXPECT_EQ(getDefaultDestination(system), c.expected) << c.name;
    EXPECT_EQ(system.created, c.created) << c.name;
  }
}

// The result is a choice, not a promise that the folder exists: a caller has to be ready for a
// path that could not be made.
TEST(DefaultDestination, FailedCreationStillGivesTheFolder) {
  FakeSystem system = machine({});
  system.cwd = L"/";
  system.variables["HOME"] = L"/home/q";
  system.refuseMakeDirectory = true;
  EXPECT_EQ(getDefaultDestination(system), L"/home/q/Downloads");
  EXPECT_TRUE(system.created.empty());
}

}  // namespace
}  // namespace kestrin
