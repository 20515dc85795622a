// The two text forms of the usage report.
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <sstream>

#include "report/usage_report.h"
#include "sample_usage_report.h"

namespace kestrin {
namespace {

TEST(UsageReportText, FormBodyHasTheEightPairsInRecordOrder) {
  EXPECT_EQ(reportFormBody(sampleUsageReport()),
            "Type=3&ID=7&activeTime=100&seedingTime=0&allTimeUpload=5&allTimeDownload=2048"
            "&totalDone=2048&downloadFromUrlSeeds=0");
}

TEST(UsageReportText, FormBodyWritesNegativeAndLargeValuesPlainly) {
  UsageReport r;
  r.Type = -1;
  r.allTimeDownload = 5000000000LL;
  EXPECT_EQ(reportFormBody(r),
            "Type=-1&ID=0&activeTime=0&seedingTime=0&allTimeUpload=0&allTimeDownload=5000000000"
            "&totalDone=0&downloadFromUrlSeeds=0");
}

TEST(UsageReportText, JsonHasTheExactLayout) {
  EXPECT_EQ(reportJson(sampleUsageReport()),
            "{\n"
            "    \"report\":\n"
            "    {\n"
            "        \"Type\": \"3\",\n"
            "        \"ID\": \"7\",\n"
            "        \"activeTime\": \"100\",\n"
            "        \"seedingTime\": \"0\",\n"
            "        \"allTimeUpload\": \"5\",\n"
            "        \"allTimeDownload\": \"2048\",\n"
            "        \"totalDone\": \"2048\",\n"
            "        \"downloadFromUrlSeeds\": \"0\"\n"
            "    }\n"
            "}\n");
}

TEST(UsageReportText, JsonReadsBackWithAJsonParser) {
  UsageReport r = sampleUsageReport();
  r.ID = -42;
  r.totalDone = 9007199254740993LL;
  std::istringstream in(reportJson(r));
  boost::property_tree::ptree tree;
  ASSERT_NO_THROW(boost::property_tree::read_json(in, tree));
  EXPECT_EQ(tree.get<std::string>("report.ID"), "-42");
  EXPECT_EQ(tree.get<std::string>("report.totalDone"), "9007199254740993");
  EXPECT_EQ(tree.get_child("report").size(), 8u);
}

}  // namespace
}  // namespace kestrin
