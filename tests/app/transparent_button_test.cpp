// COrvelTransparentButton draws its caption and nothing else, in every state.
#include <QFontMetrics>
#include <QImage>

#include "app/dialog_template.h"
#include "app/orvel_transparent_button.h"
#include "app_fixture.h"

namespace kestrin::test {
namespace {

const QColor kUnder(255, 0, 255);  // what lies under the button

class TransparentButtonTest : public testing::Test {
 protected:
  void SetUp() override {
    button.setFont(dialogFont());
    button.setText(QStringLiteral("&Advanced"));
    button.resize(DialogUnits().size(QSize(35, 14)));
  }
  COrvelTransparentButton button;
};

// Black text blended over magenta keeps red equal to blue and no green.
bool isInkOverBackground(QRgb p) {
  return qGreen(p) == 0 && qRed(p) == qBlue(p) && qAlpha(p) == 255;
}

TEST_F(TransparentButtonTest, OnlyTheCaptionIsPainted) {
  const QImage image = renderOver(button, kUnder);
  QRect ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      ASSERT_TRUE(isInkOverBackground(p)) << "at " << x << "," << y << ": " << std::hex << p;
      if (p != kUnder.rgba()) ink |= QRect(x, y, 1, 1);
    }
  }
  ASSERT_FALSE(ink.isEmpty());
  // No frame: the outermost rows and columns show what lies under the button.
  EXPECT_GT(ink.left(), 0);
  EXPECT_GT(ink.top(), 0);
  EXPECT_LT(ink.right(), image.width() - 1);
  EXPECT_LT(ink.bottom(), image.height() - 1);
  // Centred on one line, with the ampersand not drawn.
  const QFontMetrics metrics(button.font());
  const int wordWidth = metrics.horizontalAdvance(QStringLiteral("Advanced"));
  EXPECT_LE(ink.width(), wordWidth + 2);
  EXPECT_LE(std::abs((ink.left() + ink.right()) - (image.width() - 1)), 3);
  // "Advanced" has no descender: ink below the baseline is the mnemonic's underline,
  // under the first letter only.
  const int baseline = (image.height() - metrics.height()) / 2 + metrics.ascent();
  int underlineRight = -1;
  for (int y = baseline + 1; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != kUnder.rgba()) underlineRight = std::max(underlineRight, x);
    }
  }
  EXPECT_GE(underlineRight, ink.left()) << "no underline";
  EXPECT_LT(underlineRight, ink.left() + metrics.horizontalAdvance(QLatin1Char('A')) + 2);
}

TEST_F(TransparentButtonTest, EveryStateLooksTheSame) {
  const QImage normal = renderOver(button, kUnder);
  const struct {
    const char* name;
    void (*apply)(COrvelTransparentButton&);
  } states[] = {
      {"pressed", [](COrvelTransparentButton& b) { b.setDown(true); }},
      {"disabled", [](COrvelTransparentButton& b) { b.setEnabled(false); }},
      {"default", [](COrvelTransparentButton& b) { b.setDefault(true); }},
      {"checked", [](COrvelTransparentButton& b) { b.setCheckable(true); b.setChecked(true); }},
  };
  for (const auto& s : states) {
    COrvelTransparentButton other;
    other.setFont(button.font());
    other.setText(button.text());
    other.resize(button.size());
    s.apply(other);
    EXPECT_EQ(renderOver(other, kUnder), normal) << s.name;
  }
}

}  // namespace
}  // namespace kestrin::test
