// The window is built from its template: every control inside the window, overlapping
// only where the template overlaps, hidden where it is hidden, in its tab order; its size
// is the original's (Tahoma's dialog base units) whatever font is installed, the picture
// covers the upper area, and no text the player can see is clipped. The same holds at a
// device pixel ratio of 2 (the ctest entry kestrin_app_layout_at_2x).
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <set>
#include <utility>

#include "app/dialog_template.h"
#include "app/picture_control.h"
#include "workflow/progress_format.h"
#include "app/result_messages.h"
#include "workflow/result_texts.h"
#include "app_fixture.h"

namespace kestrin::test {
namespace {

using LayoutTest = MainDlgTest;

// Horizontal units scale by base width / 4 and vertical ones by base height / 8, so at 96 dpi 318
// × 6 / 4 = 477. A rectangle's edges are converted rather than its size: 273 gives 409.5, rounded
// to 410, and the right edge 316 gives 474, which leaves a width of 64, where 43 units converted
// alone would give 64.5 and round to 65.
TEST(DialogUnitsTest, TahomasBaseUnitsScaledByTheScreensDpi) {
  const DialogUnits at96;  // Tahoma 8 pt at 96 dpi: 6 × 13 px
  EXPECT_EQ(at96.size(kDialogSizeDlu), QSize(477, 387));
  EXPECT_EQ(at96.rect(QRect(273, 199, 43, 39)), QRect(410, 323, 64, 64));
  EXPECT_EQ(at96.rect(QRect(0, 0, 318, 183)), QRect(0, 0, 477, 297));
  // Rounding happens once, after the dpi scaling: a height of 238 units is 386.75 px at 96 dpi and
  // 483.4 at 120, hence 483. Scaling the already rounded 387 would give 484.
  EXPECT_EQ(DialogUnits(120, 120).size(kDialogSizeDlu), QSize(596, 483));
  EXPECT_EQ(DialogUnits(144, 144).size(kDialogSizeDlu), QSize(716, 580));
  // With explicit base units of 7 × 16, four horizontal units make exactly one base width and
  // eight vertical units one base height.
  const DialogUnits wide(7, 16, 96, 96);
  EXPECT_EQ(wide.x(4), 7);
  EXPECT_EQ(wide.y(8), 16);
}

TEST_F(LayoutTest, TheOriginalsSizeWhateverFontIsInstalled) {
  auto dlg = makeDialog();
  dlg->show();
  const DialogUnits units(dlg->logicalDpiX(), dlg->logicalDpiY());
  EXPECT_EQ(dlg->size(), units.size(kDialogSizeDlu));
  // The comparison above uses DialogUnits on both sides of the layout, so a fixed figure also pins
  // the result where the dpi is known.
  if (dlg->logicalDpiX() == 96 && dlg->logicalDpiY() == 96) {
    EXPECT_EQ(dlg->size(), QSize(477, 387));
  }
  // On a denser screen (QT_SCALE_FACTOR=2, a 192 dpi X screen) the window takes as many
  // more device pixels: at a ratio of 2, twice the width and twice the height.
  const qreal ratio = dlg->devicePixelRatioF();
  // Qt multiplies the screen's own ratio by this factor, so the equality presumes a screen whose
  // own ratio is 1.
  if (const QByteArray factor = qgetenv("QT_SCALE_FACTOR"); !factor.isEmpty()) {
    EXPECT_EQ(ratio, factor.toDouble());
  }
  // grab() returns a pixmap measured in device pixels, while size() is in logical ones: 477 × 387
  // at a ratio of 2 must come out as 954 × 774.
  EXPECT_EQ(dlg->grab().size(), dlg->size() * ratio);
}

TEST_F(LayoutTest, ThePictureCoversTheUpperArea) {
  auto dlg = makeDialog();
  dlg->show();
  auto* picture = static_cast<PictureControl*>(dlg->control(kIdPicture));
  ASSERT_FALSE(picture->image().isNull());
  // The fit is tight: at 96 dpi the control is 477 × 297 and the picture 480 × 300, so only 3 px
  // are to spare in each direction.
  EXPECT_TRUE(picture->imageRect().contains(picture->rect()))
      << "image at " << picture->imageRect().x() << "," << picture->imageRect().y() << " "
      << picture->imageRect().width() << "x" << picture->imageRect().height() << " in "
      << picture->width() << "x" << picture->height();
  // Nothing of what lies under the control shows through: no grey bands at the sides.
  const QColor under(255, 0, 255);
  // Magenta stands for "not painted". The count below compares exact colours, so it relies on the
  // artwork having no pixel of precisely this value.
  const QImage shown = renderOver(*picture, under);
  int uncovered = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (shown.pixelColor(x, y) == under) ++uncovered;
  EXPECT_EQ(uncovered, 0);
}

// The status lines the window can show: the fixed ones, the result texts, the free-space
// message, and the progress display's at wide but plausible figures.
std::vector<std::wstring> statusTexts() {
  std::vector<std::wstring> texts = {
      L"检查最新版本中......",
      L"准备开始下载游戏安装包，请点击「开始」--->",
      L"磁盘空间不足，此文件需要11774.6MB.请选择其他路径",
      L"磁盘空间不足，此文件需要3338.86MB.请选择其他路径",
      L"检查保存路径",
      L"目标路径无效",
      L"检查存储路径是否存在...",
      L"目录不存在，建立中",
      L"权限不足",
      L"检查存放路径权限...",
      L"权限允许。",
      L"下载中...",
      L"已暂停",
      L"已完成",
      L"写入文件失败，请检查磁盘空间和保存路径",
      L"正在启动游戏安装包，请稍等片刻...",
      widestStatusLine(),
  };
  // The bound is written out by hand, so a result code above 8 is not measured until the bound is
  // raised.
  for (int code = 0; code <= 8; ++code) texts.emplace_back(resultText(static_cast<EngineResult>(code)));
  // Each row aims at a different shape of line. The third, for example, has 6172839451 bytes left
  // at 1000 bytes a second, about 71 days, while the fourth has a high rate and about 20 seconds
  // left.
  const struct {
    std::int32_t state;
    bool paused;
    std::int64_t done;
    std::int64_t total;
    double rateSample;  // the sample of the second before
    std::int64_t rate;
  } polls[] = {
      {Downloading, false, 1249500000, 3500000000, 1258291.2, 1258291},    // 1.2 MBps
      {Downloading, false, 12334567890, 12345678901, 1047552, 1047552},    // 1022 KBps
      {Downloading, false, 6172839450, 12345678901, 1000, 1000},           // days
      {Downloading, false, 9876543210, 12345678901, 123456789, 123456789}, // 117.7 MBps
      {Downloading, true, 12334567890, 12345678901, 0, 0},
      {CheckingFiles, false, 0, 12345678901, 0, 0},
      {CheckingResumeData, false, 0, 12345678901, 0, 0},
  };
  // Every row gets a fresh ProgressDisplay, so no rate or tick count carries over from the row
  // before.
  for (const auto& p : polls) {
    DownloadStatus status;
    status.state = p.state;
    status.totalDone = p.done;
    status.doneRatio = 0.999f;
    status.downloadRate = p.rate;
    ProgressDisplay display;
    display.rateSample = p.rateSample;
    texts.push_back(pollView(p.paused, status, p.total, display).statusLine);
  }
  return texts;
}

std::string show(const std::wstring& text) { return utf8(text); }

// A QLabel gives no sign when it cuts its text, so the text's advance in the label's own font is
// compared with the room inside the label.
TEST_F(LayoutTest, NoStatusLineIsClipped) {
  auto dlg = makeDialog();
  dlg->show();
  auto* label = static_cast<QLabel*>(dlg->control(kIdStatusText));
  const QFontMetrics metrics(label->font());
  EXPECT_LE(metrics.height(), label->contentsRect().height());
  for (const std::wstring& text : statusTexts()) {
    dlg->setControlText(kIdStatusText, text);
    EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width())
        << show(text) << " in a status line of " << label->contentsRect().width() << " px";
  }
}

TEST(DialogFontTest, ShrinksUntilTheWidestStatusLineFits) {
  // The sizing text is pinned literally, because fitDialogFont is judged against it here and a
  // shorter text would let the font stay too large for real status lines.
  EXPECT_EQ(widestStatusLine(),
            L"99,899,976KB/99,999,976KB (99.9%) 速度: 1023.9 MBps，剩余时间约59.9 分钟");
  const QString widest = QString::fromStdWString(widestStatusLine());
  QFont wide(QStringLiteral("DejaVu Sans"));  // wider than Tahoma
  wide.setPointSize(8);
  // The target is 30 px less than the text needs at 8 pt, which forces a smaller size; the later
  // width + 100 leaves 70 px to spare and must change nothing. Both derive from the measured font,
  // so a substitute for DejaVu Sans serves as well.
  const int width = QFontMetrics(wide).horizontalAdvance(widest) - 30;
  const QFont fitted = fitDialogFont(wide, width);
  EXPECT_LT(fitted.pointSizeF(), 8);
  EXPECT_GE(fitted.pointSizeF(), 6);
  EXPECT_LE(QFontMetrics(fitted).horizontalAdvance(widest), width);
  // A font that fits already stays as it is.
  EXPECT_EQ(fitDialogFont(wide, width + 100).pointSizeF(), 8);
}

TEST_F(LayoutTest, TheTemplatesFontSizeWithTheFontsTheProjectInstalls) {
  if (!QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei"))) {
    GTEST_SKIP() << "fonts-wqy-microhei is not installed";
  }
  auto dlg = makeDialog();
  // Still 8 pt means that the widest status line fitted without any shrinking.
  EXPECT_EQ(dlg->control(kIdStatusText)->font().pointSizeF(), 8);
  // QFontInfo names the font that was really matched; QFont::family() would only repeat the one
  // requested.
  EXPECT_EQ(QFontInfo(dlg->control(kIdStatusText)->font()).family(),
            QStringLiteral("WenQuanYi Micro Hei"));
}

TEST_F(LayoutTest, NoButtonCaptionIsClipped) {
  auto dlg = makeDialog();
  dlg->show();
  const struct {
    int id;
    std::vector<std::wstring> texts;
  } buttons[] = {
      {kIdBtnStart, {L"开始", L"暂停", L"继续", L"安装"}},
      {kIdBtnPath, {L"保存到"}},
  };
  for (const auto& b : buttons) {
    auto* button = static_cast<QPushButton*>(dlg->control(b.id));
    // The style's margin is added to the width only; the height check below compares the bare font
    // height with the whole button.
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    const QFontMetrics metrics(button->font());
    for (const std::wstring& text : b.texts) {
      dlg->setControlText(b.id, text);
      EXPECT_LE(metrics.horizontalAdvance(button->text()) + margin, button->width())
          << show(text);
      EXPECT_LE(metrics.height(), button->height()) << show(text);
    }
  }
}

TEST_F(LayoutTest, APlayersDestinationFitsThePathBox) {
  auto dlg = makeDialog();
  dlg->show();
  auto* edit = static_cast<QLineEdit*>(dlg->control(kIdDestination));
  // QLineEdit keeps its initStyleOption() protected, so the option is filled in by hand. The style
  // needs the frame width and state to work out the area left for text.
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->rect();
  option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  option.features = QStyleOptionFrame::None;
  const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  const int textWidth = contents.width() - 2 * 2;  // QLineEdit's own horizontal margin
  const QFontMetrics metrics(edit->font());
  EXPECT_LE(metrics.height(), contents.height());
  for (const wchar_t* text :
       {L"/home/player/下载", L"/home/player/Downloads", L"/home/player/下载/Drovana",
        L"/media/player/游戏盘/Drovana下载"}) {
    dlg->setControlText(kIdDestination, text);
    EXPECT_LE(metrics.horizontalAdvance(edit->text()), textWidth)
        << show(text) << " in a path box of " << textWidth << " px";
  }
}

// showMessage() blocks until its box closes, so the measuring has to run from a timer started
// beforehand, inside the box's own event loop.
TEST_F(LayoutTest, NoMessageBoxTextIsClipped) {
  auto dlg = makeDialog();
  dlg->show();
  const std::wstring texts[] = {
      L"无法获取到最新版本，请稍后再试。",
      L"请选择有效路径",
      L"没有权限访问该路径，请选择其他路径",
      L"没有该路径写权限，请选择其他路径。",
      L"继续下载时发生错误",
      L"暂停下载时发生错误",
      L"启动下载时发生错误",
      L"下载时发生文件错误，请检查磁盘空间和保存路径后点击「继续」重试。",
      L"无法启动游戏安装包，请手动运行：/home/player/下载/DrovanaSetup.exe",
  };
  for (const std::wstring& text : texts) {
    // These stay empty if the label is never found, which the assertion after showMessage() turns
    // into a failure instead of a silent pass.
    std::optional<QRect> labelRect;
    std::optional<QRect> needed;
    QRect boxRect;
    // The timer repeats, so a tick that comes before the box is up just returns and the next one
    // tries again. It is declared after the variables its handler captures and is therefore
    // destroyed before them.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      // Qt gives the message box's text label this object name.
      if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        const QFontMetrics metrics(label->font());
        labelRect = label->contentsRect();
        // What the text takes, wrapped the way the label wraps it.
        const int flags = Qt::TextExpandTabs | (label->wordWrap() ? Qt::TextWordWrap : 0);
        needed = metrics.boundingRect(label->contentsRect(), flags, label->text());
        boxRect = QRect(label->mapTo(box, QPoint(0, 0)), label->size());
        EXPECT_TRUE(box->rect().contains(boxRect)) << show(text);
      }
      // The click comes even when no label was found; without it showMessage() would not return
      // and the test would hang.
      box->button(QMessageBox::Ok)->click();
    });
    timer.start(20);
    showMessage(text, *dlg);
    ASSERT_TRUE(labelRect && needed) << show(text);
    EXPECT_LE(needed->width(), labelRect->width()) << show(text);
    EXPECT_LE(needed->height(), labelRect->height()) << show(text);
  }
}

TEST_F(LayoutTest, ControlsInsideOverlappingOnlyAsTheTemplateDoes) {
  auto dlg = makeDialog();
  dlg->show();
  const QRect window(QPoint(0, 0), dlg->size());
  const auto controls = mainDialogControls();
  // Pairs are stored with the earlier control in the template first, in both sets, so the sets can
  // be compared directly. Equality catches a lost overlap as well as a new one.
  std::set<std::pair<int, int>> expected;
  std::set<std::pair<int, int>> actual;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlTemplate& a = controls[i];
    QWidget* widget = dlg->control(a.id);
    ASSERT_NE(widget, nullptr) << a.id;
    EXPECT_TRUE(window.contains(widget->geometry())) << a.id;
    // isVisible() is true only once the window itself is shown, hence the show() above.
    EXPECT_EQ(widget->isVisible(), !a.hidden) << a.id;
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const ControlTemplate& b = controls[j];
      if (a.dlu.intersects(b.dlu)) expected.emplace(a.id, b.id);
      // Controls that merely touch do not intersect in either unit. Because edges are what gets
      // converted, a shared edge lands on the same pixel for both neighbours and rounding creates
      // no overlap.
      if (widget->geometry().intersects(dlg->control(b.id)->geometry())) actual.emplace(a.id, b.id);
    }
  }
  EXPECT_EQ(actual, expected);
  // The picture spans the window's width at the top; the progress bar lies under it.
  EXPECT_EQ(dlg->control(kIdPicture)->geometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(dlg->control(kIdPicture)->width(), dlg->width());
  // QRect::bottom() is the last row inside the rectangle, top + height - 1, so the bar starts at
  // row 297 when the picture is 297 px high.
  EXPECT_EQ(dlg->control(kIdProgress)->y(), dlg->control(kIdPicture)->geometry().bottom() + 1);
}

TEST_F(LayoutTest, TabOrderFollowsTheTemplate) {
  auto dlg = makeDialog();
  std::vector<int> order;
  QWidget* first = dlg->control(kIdBtnStart);
  QWidget* w = first;
  // The focus chain is a ring that also holds widgets Tab skips, so only template controls
  // accepting Tab focus are recorded. The test comes at the end because the walk starts on the
  // widget that ends it; the size limit stops a walk that keeps meeting controls without returning
  // there.
  do {
    for (const ControlTemplate& t : mainDialogControls()) {
      if (dlg->control(t.id) == w && (w->focusPolicy() & Qt::TabFocus)) order.push_back(t.id);
    }
    w = w->nextInFocusChain();
  } while (w != first && order.size() < 20);
  EXPECT_EQ(order, (std::vector<int>{kIdBtnStart, kIdBtnAdvanced, kIdBtnPath, kIdDestination}));
}

}  // namespace
}  // namespace kestrin::test
