#pragma once
// A main window with the desktop seams answered by the test, the trace captured, and
// the data folder emptied before each test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_dlg.h"
#include "core/trace_capture.h"
#include "env/data_directory.h"
#include "wait_until.h"

namespace kestrin::test {

// Processes events until `done` holds or `millis` have passed; returns `done()`.
inline bool waitUntil(const std::function<bool()>& done, int millis = 10000) {
  return tools::waitUntil(done, std::chrono::milliseconds(millis),
                          [] { QApplication::processEvents(QEventLoop::AllEvents, 20); });
}

// The UTF-8 form of a wide text, for comparing with trace lines.
std::string utf8(const std::wstring& text);

class MainDlgTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A window whose picker answers `choice` and whose home page opener records.
  std::unique_ptr<CMainDlg> makeDialog(MainDlgOptions options = {}, EngineApi* engine = nullptr);

  // The saved destination, or nothing when there is no readable entry.
  std::optional<std::string> savedDestination() const;
  void saveDestination(const std::string& content) const;

  std::optional<std::wstring> choice;      // what the picker answers
  std::vector<std::wstring> pickerTitles;  // titles the picker was opened with
  std::vector<QWidget*> pickerParents;
  std::vector<QUrl> openedUrls;
  TraceCapture trace;
};

// Paints `widget` alone (no window background) into an image filled with `background`, at
// the widget's device pixel ratio: one image pixel per device pixel.
QImage renderOver(QWidget& widget, const QColor& background);

}  // namespace kestrin::test
