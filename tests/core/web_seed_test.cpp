// The loopback web seed sends file bodies in chunks as it reads them: whole files and
// byte ranges must arrive exact, across chunk boundaries and at the file's end; and it
// records the length of each range it serves.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "torrent_maker.h"
#include "web_seed.h"

namespace kestrin {
namespace {

struct Fetched {
  long status = 0;
  std::string body;
};

std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One GET with an optional "Range: bytes=..." value.
Fetched get(const std::string& url, const std::string& range) {
  Fetched f;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  if (!range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_cleanup(curl);
  return f;
}

TEST(WebSeed, SendsWholeFilesAndRangesExactly) {
  const auto folder = std::filesystem::temp_directory_path() / ("kestrin-web-seed-" + std::to_string(::getpid()));
  const std::uint64_t size = 3 * 256 * 1024 + 1000;  // past three chunks of the server
  ASSERT_TRUE(tools::writePayload(folder / "Setup.exe", size));
  std::ifstream in(folder / "Setup.exe", std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(content.size(), size);

  struct Case {
    const char* range;  // as sent after "bytes="; empty: no Range header
    long status;
    std::uint64_t first;
    std::uint64_t length;
  };
  const Case cases[] = {
      {"", 200, 0, size},
      {"0-16383", 206, 0, 16384},
      {"262000-262299", 206, 262000, 300},       // across a chunk boundary
      {"100-", 206, 100, size - 100},            // open-ended
      {"786000-999999999", 206, 786000, size - 786000},  // clipped at the end
  };
  tools::WebSeed webSeed(folder);
  std::vector<std::int64_t> lengths;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    const Fetched f = get(webSeed.urlFor("Setup.exe"), c.range);
    EXPECT_EQ(f.status, c.status);
    EXPECT_TRUE(f.body == content.substr(c.first, c.length)) << "got " << f.body.size() << " bytes";
    lengths.push_back(static_cast<std::int64_t>(c.length));
  }
  EXPECT_EQ(get(webSeed.urlFor("Missing.exe"), "").status, 404);
  EXPECT_EQ(webSeed.requestLengths(), lengths) << "a 404 serves nothing and is not counted";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestrin
