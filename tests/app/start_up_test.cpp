// The window right after start-up: captions, the Start button, the destination.
#include <QIcon>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/dialog_template.h"
#include "app_fixture.h"
#include "common/text.h"
#include "env/default_destination.h"

namespace kestrin::test {
namespace {

using StartUpTest = MainDlgTest;

TEST_F(StartUpTest, CaptionsAndStartButton) {
  auto dlg = makeDialog();
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Drovana下载器"));
  auto* start = qobject_cast<QPushButton*>(dlg->control(kIdBtnStart));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->text(), QStringLiteral("开始"));
  // Start exists but cannot be pressed yet; being the default button, it is the one Enter will
  // press once it is enabled.
  EXPECT_FALSE(start->isEnabled());
  EXPECT_TRUE(start->isDefault());
  auto* path = qobject_cast<QPushButton*>(dlg->control(kIdBtnPath));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->text(), QStringLiteral("保存到"));
  auto* progress = qobject_cast<QProgressBar*>(dlg->control(kIdProgress));
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->minimum(), 0);
  EXPECT_EQ(progress->maximum(), 100);
  EXPECT_FALSE(dlg->isInstallerLaunched());
}

TEST_F(StartUpTest, FixedSizeWithoutMaximiseButton) {
  auto dlg = makeDialog();
  // Equal minimum and maximum sizes are what stop the window from being resized.
  EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
  EXPECT_FALSE(dlg->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(dlg->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(dlg->windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

TEST_F(StartUpTest, WindowIconHasEverySize) {
  auto dlg = makeDialog();
  const QList<QSize> sizes = dlg->windowIcon().availableSizes();
  for (int size : {16, 24, 32, 48, 64, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
  }
}

// The destination box after start-up, by what the earlier run saved.
TEST_F(StartUpTest, DestinationFromSavedEntryElseDefault) {
  struct Case {
    const char* name;
    // Kept apart from an empty string: no entry leads to the default folder, whereas a saved empty
    // entry is shown as it is, an empty box.
    std::optional<std::string> saved;  // nothing: no entry at all
    std::wstring expected;
  };
  const Case cases[] = {
      {"first run", std::nullopt, getDefaultDestination()},
      {"saved folder", std::string("/srv/游戏/下载"), L"/srv/游戏/下载"},
      {"empty saved entry", std::string(), L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run again for each case, on top of the call the test framework makes before the test body.
    SetUp();
    // The entry must be in place before the dialog is made, because the destination is read during
    // start-up.
    if (c.saved) saveDestination(*c.saved);
    // Capturing starts before makeDialog, as the line looked for below is written while the dialog
    // initialises.
    TraceCapture lines;
    auto dlg = makeDialog();
    EXPECT_EQ(dlg->controlText(kIdDestination), c.expected);
    EXPECT_EQ(dlg->currentDestination(), c.expected);
    EXPECT_NE(lines.text().find("CMainDlg::OnInitDialog: destination=" + utf8(c.expected) + "\n\r\n"),
              std::string::npos)
        << lines.text();
  }
}

// Carries a folder from one window to the next through the saved entry alone. The path has a space
// and non-ASCII characters, so it also has to come through saving and reading unchanged.
TEST_F(StartUpTest, NextRunShowsTheFolderOfARunThatClosed) {
  {
    auto first = makeDialog();
    // The folder the path button will yield, so it is set before the click.
    choice = L"/data/游戏 安装";
    first->OnBnClickedPath();
    // Closing is the step that saves the destination; the inner block then destroys this window
    // before the second one is made.
    first->close();
  }
  auto second = makeDialog();
  EXPECT_EQ(second->controlText(kIdDestination), L"/data/游戏 安装");
}

}  // namespace
}  // namespace kestrin::test
