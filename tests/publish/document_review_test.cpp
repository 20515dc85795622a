// What check says of a document: a table of documents, each with the finding that names
// its fault (or none), read with the downloader's own parser.
#include <gtest/gtest.h>

#include <functional>

#include "publish/document_review.h"
#include "publish_fixture.h"

namespace kestrin::publish {
namespace {

class DocumentReviewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new ScratchFolder();
    installer_ = new Installer(makeInstaller(folder_->path(), 100 * 1024, {"http://198.18.0.2:6969/announce"},
                                             {"http://198.18.0.2:8082/files/arvik_setup.exe"}));
  }
  static void TearDownTestSuite() {
    delete installer_;
    delete folder_;
  }
  static std::string recommendedWith(const std::function<void(DocumentOverrides&)>& change) {
    DocumentOverrides overrides = recommendedOverrides();
    change(overrides);
    return documentText(installer_->torrent, overrides);
  }
  static std::string hex() { return lowerHex(installer_->torrent); }

  static ScratchFolder* folder_;
  static Installer* installer_;
};
ScratchFolder* DocumentReviewTest::folder_ = nullptr;
Installer* DocumentReviewTest::installer_ = nullptr;

TEST_F(DocumentReviewTest, TheRecommendedDocumentIsUsableAndQuiet) {
  const DocumentReview review = reviewDocument(recommendedWith([](DocumentOverrides&) {}));
  EXPECT_TRUE(review.usable) << describe(review.findings);
  EXPECT_EQ(review.findings.exitCode(), 0) << describe(review.findings);
  ASSERT_TRUE(review.torrent);
  EXPECT_EQ(review.torrent->name(), "arvik_setup.exe");
  EXPECT_EQ(review.document.policy.upRate, 0);
}

struct FaultCase {
  const char* name;
  std::function<std::string()> document;
  bool usable;  // whether players' downloaders start with it
  Severity severity;
  const char* topic;
  const char* text;
};

TEST_F(DocumentReviewTest, EachFaultIsNamed) {
  const auto with = [](std::function<void(DocumentOverrides&)> change) {
    return [change] { return recommendedWith(change); };
  };
  const auto raw = [](std::string (*make)(const std::string&)) { return [make] { return make(hex()); }; };
  const FaultCase cases[] = {
      {"unknown setting, a near miss", with([](auto& o) { o.settings["num_wnat"] = "50"; }), true,
       Severity::Warning, "settings.num_wnat", "did you mean num_want?"},
      {"unknown policy key in another case", with([](auto& o) { o.config["uprate"] = "0"; }), true,
       Severity::Warning, "config.uprate", "did you mean upRate?"},
      {"a group spelled Config",
       raw([](const std::string& h) { return "{\"configuration\":{\"Config\":{\"upRate\":\"0\"},\"torrent\":\"" + h + "\"}}"; }),
       true, Severity::Warning, "configuration.Config", "did you mean config?"},
      {"integer with trailing letters", with([](auto& o) { o.settings["num_want"] = "50x"; }), true,
       Severity::Error, "settings.num_want", "\"50x\" is not a whole number: players' downloaders ignore it and use 200"},
      {"integer with a fraction", with([](auto& o) { o.settings["num_want"] = "50.5"; }), true, Severity::Error,
       "settings.num_want", "is not a whole number"},
      {"integer past 32 bits", with([](auto& o) { o.config["upRate"] = "3000000000"; }), true, Severity::Error,
       "config.upRate", "is out of range (the downloader reads signed 32-bit numbers)"},
      {"port past 65535", with([](auto& o) { o.config["reportPort"] = "70000"; }), true, Severity::Error,
       "config.reportPort", "is out of range (a port is 0 to 65535): players' downloaders ignore it and use 80"},
      {"boolean as yes", with([](auto& o) { o.config["reportNotFinish"] = "yes"; }), true, Severity::Error,
       "config.reportNotFinish", "is not true, false, 1 or 0"},
      {"real as text", with([](auto& o) { o.settings["peer_turnover"] = "much"; }), true, Severity::Error,
       "settings.peer_turnover", "is not a number"},
      {"an object for an integer",
       raw([](const std::string& h) { return "{\"configuration\":{\"settings\":{\"num_want\":{\"a\":1}},\"torrent\":\"" + h + "\"}}"; }),
       true, Severity::Error, "settings.num_want", "is an object or a list"},
      {"settings as a list",
       raw([](const std::string& h) { return "{\"configuration\":{\"settings\":[1,2],\"torrent\":\"" + h + "\"}}"; }),
       true, Severity::Error, "settings", "is not an object"},
      {"a key twice",
       raw([](const std::string& h) {
         return "{\"configuration\":{\"config\":{\"upRate\":\"0\",\"upRate\":\"5\"},\"torrent\":\"" + h + "\"}}";
       }),
       true, Severity::Warning, "config.upRate", "more than once"},
      {"a setting without effect", with([](auto& o) { o.settings["lazy_bitfields"] = "false"; }), true,
       Severity::Info, "settings.lazy_bitfields", "has no effect"},
      {"the overhead counted against upRate",
       with([](auto& o) { o.settings["rate_limit_ip_overhead"] = "true"; o.config["upRate"] = "102400"; }), true,
       Severity::Warning, "settings.rate_limit_ip_overhead", "players held near 30 Mbit/s"},
      {"the document's upRate", with([](auto& o) { o.config.erase("upRate"); }), true, Severity::Warning,
       "config.upRate", "102400 differs from the recommended 0: players upload at most"},
      {"the rate-based choker", with([](auto& o) { o.settings.erase("auto_upload_slots_rate_based"); }), true,
       Severity::Warning, "settings.auto_upload_slots_rate_based", "about 30 % longer"},
      {"a value without a measured cost", with([](auto& o) { o.settings["user_agent"] = "mine"; }), true,
       Severity::Warning, "settings.user_agent", "the lab has measured no cost"},
      {"no torrent", [] { return std::string("{\"configuration\":{\"settings\":{}}}"); }, false, Severity::Error,
       "configuration.torrent", "is missing or empty"},
      {"a torrent of odd length",
       raw([](const std::string& h) { return "{\"configuration\":{\"torrent\":\"" + h + "0\"}}"; }), false,
       Severity::Error, "configuration.torrent", "odd number of digits"},
      {"a torrent in upper-case digits",
       raw([](const std::string& h) {
         std::string upper = h;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return "{\"configuration\":{\"torrent\":\"" + upper + "\"}}";
       }),
       false, Severity::Error, "configuration.torrent", "only 0-9 and lower-case a-f"},
      {"bytes that are no torrent", [] { return std::string("{\"configuration\":{\"torrent\":\"0a0b0c\"}}"); },
       false, Severity::Error, "configuration.torrent", "not a torrent the downloader can load"},
      {"not JSON", [] { return std::string("{\"configuration\": "); }, false, Severity::Error, "document",
       "is not JSON"},
      {"nested past the parser's limit", [] { return std::string(100, '[') + std::string(100, ']'); }, false,
       Severity::Error, "document", "nested more than 64 levels"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DocumentReview review = reviewDocument(c.document());
    EXPECT_EQ(review.usable, c.usable) << describe(review.findings);
    EXPECT_EQ(countFindings(review.findings, c.severity, c.topic, c.text), 1) << describe(review.findings);
  }
}

TEST_F(DocumentReviewTest, ThePublishersOwnReportValuesAreNotComparedWithTheRecommendation) {
  const DocumentReview review = reviewDocument(recommendedWith([](DocumentOverrides& o) {
    o.config["reportHost"] = "http://198.18.0.2:8081/report";
    o.config["reportPort"] = "8081";
    o.config["reportType"] = "7";
  }));
  EXPECT_EQ(review.findings.exitCode(), 0) << describe(review.findings);
}

}  // namespace
}  // namespace kestrin::publish
