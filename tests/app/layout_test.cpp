// The window is built from its template: every control inside the window, overlapping
// only where the template overlaps, hidden where it is hidden, in its tab order.
#include <set>
#include <utility>

#include "app/dialog_template.h"
#include "app_fixture.h"

namespace kestrin::test {
namespace {

using LayoutTest = MainDlgTest;

TEST(DialogUnitsTest, ScalesByTheFontsAverageCharacter) {
  const DialogUnits tahoma(5, 13);  // Tahoma 8 pt at 96 dpi
  EXPECT_EQ(tahoma.size(QSize(318, 238)), QSize(398, 387));
  EXPECT_EQ(tahoma.rect(QRect(273, 199, 43, 39)), QRect(341, 323, 54, 64));
  const DialogUnits wide(7, 16);
  EXPECT_EQ(wide.x(4), 7);
  EXPECT_EQ(wide.y(8), 16);
}

TEST_F(LayoutTest, ControlsInsideOverlappingOnlyAsTheTemplateDoes) {
  auto dlg = makeDialog();
  dlg->show();
  const QRect window(QPoint(0, 0), dlg->size());
  const auto controls = mainDialogControls();
  std::set<std::pair<int, int>> expected;
  std::set<std::pair<int, int>> actual;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlTemplate& a = controls[i];
    QWidget* widget = dlg->control(a.id);
    ASSERT_NE(widget, nullptr) << a.id;
    EXPECT_TRUE(window.contains(widget->geometry())) << a.id;
    EXPECT_EQ(widget->isVisible(), !a.hidden) << a.id;
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const ControlTemplate& b = controls[j];
      if (a.dlu.intersects(b.dlu)) expected.emplace(a.id, b.id);
      if (widget->geometry().intersects(dlg->control(b.id)->geometry())) actual.emplace(a.id, b.id);
    }
  }
  EXPECT_EQ(actual, expected);
  // The picture spans the window's width at the top; the progress bar lies under it.
  EXPECT_EQ(dlg->control(kIdPicture)->geometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(dlg->control(kIdPicture)->width(), dlg->width());
  EXPECT_EQ(dlg->control(kIdProgress)->y(), dlg->control(kIdPicture)->geometry().bottom() + 1);
}

TEST_F(LayoutTest, TabOrderFollowsTheTemplate) {
  auto dlg = makeDialog();
  std::vector<int> order;
  QWidget* first = dlg->control(kIdBtnStart);
  QWidget* w = first;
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
