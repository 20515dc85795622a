// The status line, the result texts and the message box, from the GUI thread and from
// workers.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <climits>
#include <thread>

#include "app/dialog_template.h"
#include "app/result_messages.h"
#include "workflow/result_texts.h"
#include "app_fixture.h"

namespace kestrin::test {
namespace {

using ResultMessagesTest = MainDlgTest;

// The codes 1 to 7 each have their own text; numbers beyond either end, down to INT_MIN, must fall
// back to the unknown-error text.
TEST_F(ResultMessagesTest, EachCodeGivesItsText) {
  const struct {
    std::int32_t code;  // outside 1 to 7 too: whatever number a result carries
    const wchar_t* text;
  } cases[] = {
      {1, L"监听失败，请重试"},
      {2, L"网络连失败"},
      {3, L"服务器不可用"},
      {4, L"无法获取配置文件或配置文件格式错误"},
      {5, L"内存不足"},
      {6, L"保存续传文件失败"},
      {7, L"读取续传文件信息失败"},
      {8, L"未知错误"},
      {-1, L"未知错误"},
      {INT_MIN, L"未知错误"},
  };
  auto dlg = makeDialog();
  for (const auto& c : cases) {
    // Called on the GUI thread, so the label can be read straight after the call, without waiting.
    showResultText(static_cast<EngineResult>(c.code), *dlg);
    EXPECT_EQ(dlg->controlText(kIdStatusText), c.text) << c.code;
  }
}

// Two texts are set in a row from a worker; the label must end with the later one, so the order of
// the calls has to survive the change of thread.
TEST_F(ResultMessagesTest, WorkerSetsTheStatusLine) {
  auto dlg = makeDialog();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    setStatusText(*dlg, L"检查最新版本中......");
    showResultText(EngineResult::ServerFailed, *dlg);
    done = true;
  });
  const bool finished = waitUntil([&] { return done.load(); });
  // Joined before the assertion: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(static_cast<QLabel*>(dlg->control(kIdStatusText))->text(),
            QStringLiteral("服务器不可用"));
}

// What the test saw of the box it closed.
struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::Warning;
  int buttons = 0;
  bool modal = false;
  QWidget* parent = nullptr;
  bool workerWaiting = false;
};

TEST_F(ResultMessagesTest, ShowMessageFromAWorkerWaitsUntilTheBoxIsClosed) {
  auto dlg = makeDialog();
  dlg->show();
  // Set by the worker after showMessage comes back and read on the GUI thread, hence atomic.
  std::atomic<bool> returned{false};
  std::optional<SeenBox> seen;
  // The box runs its own event loop; this timer, running inside it, plays the player.
  QTimer player;
  QObject::connect(&player, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Ticks before the box is up find no modal widget, and once a box has been recorded later
    // ticks leave everything alone.
    if (box == nullptr || seen) return;
    // Everything is copied before the click, because the box may be gone after it. The last field
    // is true only if showMessage has not yet returned while the box is open.
    seen = SeenBox{box->windowTitle(),  box->text(),   box->icon(),
                   static_cast<int>(box->buttons().size()), box->isModal(), box->parentWidget(),
                   !returned.load()};
    box->button(QMessageBox::Ok)->click();
  });
  player.start(20);
  std::thread worker([&] {
    showMessage(L"无法获取到最新版本，请稍后再试。", *dlg);
    returned = true;
  });
  // The GUI thread has to keep running its event loop here, since both the box and the timer that
  // closes it live on it. Joining first would block that loop while the worker waits for the box.
  const bool finished = waitUntil([&] { return returned.load(); });
  worker.join();
  ASSERT_TRUE(finished);
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(seen->workerWaiting);
  EXPECT_EQ(seen->caption, QStringLiteral("Message"));
  EXPECT_EQ(seen->text, QStringLiteral("无法获取到最新版本，请稍后再试。"));
  EXPECT_EQ(seen->icon, QMessageBox::NoIcon);
  EXPECT_EQ(seen->buttons, 1);
  EXPECT_TRUE(seen->modal);
  EXPECT_EQ(seen->parent, dlg.get());
}

}  // namespace
}  // namespace kestrin::test
