#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/trace.h"
#include "trace_capture.h"

namespace kestrin {
namespace {

TEST(TraceLine, FormatsWideArgumentsAndAppendsCrLf) {
  TraceCapture capture;
  traceLine(L"CMainDlg::OnInitDialog: destination=%ls\n", L"/home/玩家/下载");
  traceLine(L"CMainDlg::quit with nVal=%d\n", 2);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "CMainDlg::OnInitDialog: destination=/home/玩家/下载\n\r\n",
                                 "CMainDlg::quit with nVal=2\n\r\n"}));
}

TEST(TraceLine, CutsLongTextAt4093Characters) {
  TraceCapture capture;
  const std::wstring longText(5000, L'字');
  traceLine(L"%ls", longText.c_str());
  traceLine(L"%ls", std::wstring(4093, L'a').c_str());
  ASSERT_EQ(capture.lines().size(), 2u);
  std::string expected;
  for (int i = 0; i < 4093; ++i) expected += "字";
  EXPECT_EQ(capture.lines()[0], expected + "\r\n");
  EXPECT_EQ(capture.lines()[1], std::string(4093, 'a') + "\r\n");
}

TEST(TraceLine, LinesOfSeveralThreadsStayWhole) {
  TraceCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) traceLine(L"thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();
  ASSERT_EQ(capture.lines().size(), 200u);
  for (const auto& line : capture.lines()) EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
}

}  // namespace
}  // namespace kestrin
