// Keys and closing: Esc does nothing, Enter presses Start, a close request saves the
// destination box and ends the event loop.
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include "app/dialog_template.h"
#include "app/run_main_window.h"
#include "app_fixture.h"

namespace kestrin::test {
namespace {

using ClosingTest = MainDlgTest;

// `sendEvent` delivers at once and takes no ownership, so the events can live on the stack and
// their direct effects are visible on return.
void pressKey(QWidget& target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(&target, &press);
  QApplication::sendEvent(&target, &release);
}

// The key goes to a focused child, since a key press the child ignores travels up to the window,
// where a dialog would normally close on Esc. Processing events afterwards gives a posted close
// the chance to show.
TEST_F(ClosingTest, EscDoesNothing) {
  auto dlg = makeDialog();
  dlg->show();
  dlg->control(kIdBtnPath)->setFocus();
  pressKey(*dlg->control(kIdBtnPath), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(trace.text().find("CloseDialog"), std::string::npos);
  EXPECT_FALSE(savedDestination().has_value());
}

// The same key is sent twice around `enableControl`: the count stays 0 while Start is disabled and
// becomes 1 once it is enabled.
TEST_F(ClosingTest, EnterPressesStartOnlyWhenEnabled) {
  auto dlg = makeDialog();
  dlg->show();
  auto* start = static_cast<QPushButton*>(dlg->control(kIdBtnStart));
  int presses = 0;
  QObject::connect(start, &QPushButton::clicked, [&] { ++presses; });
  pressKey(*dlg, Qt::Key_Return);
  EXPECT_EQ(presses, 0);
  dlg->enableControl(kIdBtnStart, true);
  pressKey(*dlg, Qt::Key_Return);
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(dlg->isVisible());
}

// The close box (and Alt+F4) closes with 2; the Install press of the workflow calls
// CloseDialog with 0. Both save the box, trace the number and take the window down.
TEST_F(ClosingTest, CloseSavesTheDestinationBoxAndQuits) {
  const struct {
    const char* name;
    void (*close)(CMainDlg&);
    const char* quitLine;
  } cases[] = {
      {"close box", [](CMainDlg& d) { d.close(); }, "CMainDlg::quit with nVal=2\n\r\n"},
      {"CloseDialog(0)", [](CMainDlg& d) { d.CloseDialog(0); }, "CMainDlg::quit with nVal=0\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // A fresh capture for each case keeps the first case's lines from satisfying the searches of
    // the second.
    TraceCapture lines;
    auto dlg = makeDialog();
    dlg->show();
    dlg->setControlText(kIdDestination, L"/home/玩家/Downloads");
    c.close(*dlg);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(savedDestination(), std::optional<std::string>("/home/玩家/Downloads"));
    const std::string text = lines.text();
    const auto enter = text.find("Enter CMainDlg:CloseDialog\n\r\n");
    const auto quit = text.find(c.quitLine);
    ASSERT_NE(enter, std::string::npos) << text;
    ASSERT_NE(quit, std::string::npos) << text;
    EXPECT_LT(enter, quit);
    // The search resumes one character past the first match, so it finds only a second entry into
    // CloseDialog, such as one caused by the window's own close event.
    EXPECT_EQ(text.find("Enter CMainDlg:CloseDialog", enter + 1), std::string::npos) << "closed twice";
  }
}

// An empty box is no destination: closing must not overwrite the saved folder with an empty
// string.
TEST_F(ClosingTest, EmptyDestinationBoxKeepsTheSavedOne) {
  saveDestination("/mnt/games");
  auto dlg = makeDialog();
  dlg->show();
  dlg->setControlText(kIdDestination, L"");
  dlg->close();
  EXPECT_EQ(savedDestination(), std::optional<std::string>("/mnt/games"));
}

// `runMainWindow` blocks in the event loop, so the test can act only through timers started
// beforehand. If the window never closes, the deadline ends the loop with 99 and the comparison
// with 0 fails instead of the test hanging.
TEST_F(ClosingTest, RunMainWindowEndsWithZeroWhenTheWindowCloses) {
  bool closed = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // The window appears only inside `runMainWindow`, hence the repeated look. Once it is
      // hidden, later ticks skip it and `closed` keeps its true.
      if (qobject_cast<CMainDlg*>(w) && w->isVisible()) closed = w->close();
    }
  });
  closer.start(20);
  QTimer deadline;  // bounded in time; dies with the test
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  deadline.start(10000);
  EXPECT_EQ(runMainWindow(nullptr), 0);
  EXPECT_TRUE(closed);
  EXPECT_NE(trace.text().find("CMainDlg::quit with nVal=2"), std::string::npos);
}

}  // namespace
}  // namespace kestrin::test
