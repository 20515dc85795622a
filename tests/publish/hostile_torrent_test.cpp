// A document whose torrent has hostile file paths: check names each path and what the
// players' downloaders would save instead, and writes nothing outside its --save folder.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <sstream>

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>

#include "content_server.h"
#include "publish/commands.h"
#include "publish_fixture.h"

namespace kestrin::publish {
namespace {

// A multi-file torrent "game" whose paths climb out, are absolute, or are made of dots.
std::string hostileTorrent(const std::string& unique) {
  lt::entry::list_type files;
  const std::vector<std::vector<std::string>> paths = {
      {"..", "..", "escape-" + unique + ".exe"}, {"/tmp/absolute-" + unique + ".txt"}, {"...", "..", "dots-" + unique},
      {"Setup.exe"}};
  for (const auto& path : paths) {
    lt::entry file;
    file["length"] = 20000;
    lt::entry::list_type elements(path.begin(), path.end());
    file["path"] = elements;
    files.push_back(file);
  }
  lt::entry torrent;
  torrent["announce"] = "http://127.0.0.1:9/announce";
  torrent["info"]["name"] = "game";
  torrent["info"]["piece length"] = 16384;
  torrent["info"]["pieces"] = std::string(20 * 5, 'h');
  torrent["info"]["files"] = files;
  std::string bytes;
  lt::bencode(std::back_inserter(bytes), torrent);
  return bytes;
}

std::set<std::string> entriesUnder(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.insert(std::filesystem::relative(entry.path(), folder).string());
  }
  return names;
}

TEST(HostileTorrent, EveryHostilePathIsAnErrorAndNothingIsWrittenOutsideTheSaveFolder) {
  ScratchFolder scratch;
  const std::string unique = std::to_string(::getpid());
  tools::ContentServer server(hostileTorrent(unique));
  const auto saved = scratch.path() / "saved";
  std::ostringstream out, err;
  const int code = runCheckCommand({server.baseUrl(), "--save", saved.string(), "--timeout", "5"}, out, err);
  const std::string report = out.str();

  EXPECT_EQ(code, 2) << report;
  EXPECT_NE(report.find("error:   torrent: file 0 has the path \"game/../../escape-" + unique + ".exe\""), std::string::npos)
      << report;
  EXPECT_NE(report.find("file 1 has the path \"game//tmp/absolute-" + unique + ".txt\""), std::string::npos) << report;
  EXPECT_NE(report.find("file 2 has the path \"game/.../../dots-" + unique + "\""), std::string::npos) << report;
  EXPECT_EQ(report.find("file 3 has the path"), std::string::npos) << report;

  // Only the two files the option names, in the folder it names.
  EXPECT_EQ(entriesUnder(scratch.path()), (std::set<std::string>{"saved", "saved/document.json", "saved/installer.torrent"}));
  EXPECT_EQ(fileBytes(saved / "installer.torrent"), hostileTorrent(unique));
  EXPECT_FALSE(std::filesystem::exists("/tmp/absolute-" + unique + ".txt"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / ("escape-" + unique + ".exe")));
}

TEST(CheckCommand, JsonIsOneObjectWithTheExitCode) {
  tools::ContentServer server(std::string("not a torrent"));
  std::ostringstream out, err;
  const int code = runCheckCommand({server.baseUrl(), "--json", "--timeout", "5"}, out, err);
  EXPECT_EQ(code, 2);
  const std::string json = out.str();
  EXPECT_EQ(json.front(), '{');
  EXPECT_NE(json.find("\"exit_code\": 2"), std::string::npos) << json;
  EXPECT_NE(json.find("\"severity\": \"error\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"document_usable\": false"), std::string::npos) << json;

  std::ostringstream none, wrong;
  EXPECT_EQ(runCheckCommand({}, none, wrong), kExitTrouble);
  EXPECT_NE(wrong.str().find("usage: kestrin-publish check URL"), std::string::npos);
}

}  // namespace
}  // namespace kestrin::publish
