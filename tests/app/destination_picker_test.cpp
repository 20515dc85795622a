// "保存到": a chosen folder becomes the destination exactly as given; cancel changes
// nothing.
#include <QAbstractButton>

#include "app/dialog_template.h"
#include "app_fixture.h"

namespace kestrin::test {
namespace {

using DestinationPickerTest = MainDlgTest;

// The folders cover non-ASCII names, the root, a trailing slash and a space. "/mnt/data/" must
// keep its last slash in the destination, the box and the trace alike.
TEST_F(DestinationPickerTest, ChosenFolderIsTakenAsGiven) {
  for (const std::wstring folder : {L"/home/玩家/游戏", L"/", L"/mnt/data/", L"/opt/with space"}) {
    SCOPED_TRACE(utf8(folder));
    TraceCapture lines;
    auto dlg = makeDialog();
    choice = folder;
    // `click` does nothing on a disabled button, so the button is enabled first.
    dlg->control(kIdBtnPath)->setEnabled(true);
    static_cast<QAbstractButton*>(dlg->control(kIdBtnPath))->click();
    EXPECT_EQ(dlg->currentDestination(), folder);
    EXPECT_EQ(dlg->controlText(kIdDestination), folder);
    EXPECT_NE(lines.text().find("CMainDlg::OnBnClickedPath: destination=" + utf8(folder) + "\n\r\n"),
              std::string::npos)
        << lines.text();
  }
  ASSERT_FALSE(pickerTitles.empty());
  EXPECT_EQ(pickerTitles.back(), L"选择保存目录");
  EXPECT_NE(pickerParents.back(), nullptr);
}

// The destination is saved before the dialog is made, so that the dialog starts with it. The one
// recorded title proves that the picker did open, so the unchanged values come from the cancel and
// not from a click without effect.
TEST_F(DestinationPickerTest, CancelChangesNothing) {
  saveDestination("/srv/before");
  auto dlg = makeDialog();
  choice.reset();
  static_cast<QAbstractButton*>(dlg->control(kIdBtnPath))->click();
  EXPECT_EQ(pickerTitles.size(), 1u);
  EXPECT_EQ(dlg->currentDestination(), L"/srv/before");
  EXPECT_EQ(dlg->controlText(kIdDestination), L"/srv/before");
  EXPECT_EQ(trace.text().find("OnBnClickedPath"), std::string::npos);
}

}  // namespace
}  // namespace kestrin::test
