// SIGTERM, SIGINT and SIGHUP reach the GUI thread through the event loop, from whichever
// thread the kernel delivers them on, and the window then closes as its close box does.
#include <QThread>
#include <QTimer>
#include <csignal>
#include <thread>

#include "app/run_main_window.h"
#include "app/signal_close.h"
#include "app_fixture.h"

namespace kestrin::test {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The three signals at their default for the test's duration, whatever the runner set
// (a runner under nohup ignores SIGHUP), then as they were.
class DefaultSignals {
 public:
  DefaultSignals() {
    for (int i = 0; i < 3; ++i) {
      struct sigaction action {};
      action.sa_handler = SIG_DFL;
      sigemptyset(&action.sa_mask);
      ::sigaction(kSignals[i], &action, &saved_[i]);
    }
  }
  ~DefaultSignals() {
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
  }

 private:
  struct sigaction saved_[3];
};

// Delivers `signal` on a thread of its own, as the kernel may pick any thread.
void raiseOnAnotherThread(int signal) {
  std::thread([signal] { ::raise(signal); }).join();
}

void (*handlerOf(int signal))(int) {
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

TEST(SignalCloseTest, EachSignalRunsTheCallbackOnTheGuiThread) {
  const DefaultSignals defaults;
  for (int signal : kSignals) {
    SCOPED_TRACE(signal);
    std::vector<int> received;
    bool onGuiThread = false;
    const SignalClose close([&](int number) {
      received.push_back(number);
      onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    EXPECT_EQ(close.handled(), (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
    raiseOnAnotherThread(signal);
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<int>{signal});
    EXPECT_TRUE(onGuiThread);
  }
}

TEST(SignalCloseTest, AnIgnoredSignalStaysIgnoredAndTheDefaultsComeBack) {
  const DefaultSignals defaults;
  std::signal(SIGHUP, SIG_IGN);
  {
    const SignalClose close([](int) {});
    EXPECT_EQ(close.handled(), (std::vector<int>{SIGTERM, SIGINT}));
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    EXPECT_NE(handlerOf(SIGTERM), SIG_DFL);
  }
  EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
  EXPECT_EQ(handlerOf(SIGINT), SIG_DFL);
  EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
}

using SignalClosingTest = MainDlgTest;

// The program's loop ends with 0 through CloseDialog(2), the destination saved, as when
// the close box is clicked.
TEST_F(SignalClosingTest, RunMainWindowClosesAsItsCloseBoxDoes) {
  const DefaultSignals defaults;
  for (int signal : kSignals) {
    SCOPED_TRACE(signal);
    SetUp();
    TraceCapture lines;
    QTimer sender;  // once the window is up
    QObject::connect(&sender, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<CMainDlg*>(w) && w->isVisible()) {
          sender.stop();
          raiseOnAnotherThread(signal);
        }
      }
    });
    sender.start(20);
    QTimer deadline;  // bounded in time
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    deadline.start(10000);
    EXPECT_EQ(runMainWindow(nullptr), 0);

    const std::string text = lines.text();
    const auto received =
        text.find("runMainWindow: signal " + std::to_string(signal) + ", closing the window\n");
    const auto enter = text.find("Enter CMainDlg:CloseDialog\n");
    const auto quit = text.find("CMainDlg::quit with nVal=2\n");
    ASSERT_NE(received, std::string::npos) << text;
    ASSERT_NE(enter, std::string::npos) << text;
    ASSERT_NE(quit, std::string::npos) << text;
    EXPECT_LT(received, enter);
    EXPECT_LT(enter, quit);
    EXPECT_TRUE(savedDestination().has_value());
    EXPECT_EQ(handlerOf(signal), SIG_DFL) << "the handlers outlived the window";
  }
}

}  // namespace
}  // namespace kestrin::test
