#include "app/dialog_template.h"

#include <QFontMetrics>
#include <array>

namespace kestrin {

namespace {

constexpr std::array kControls{
    ControlTemplate{kIdBtnStart, ControlKind::DefaultButton, L"Start", {273, 199, 43, 39}, false},
    ControlTemplate{kIdBtnAdvanced, ControlKind::OwnerDrawButton, L"&Advanced", {228, 214, 35, 14}, true},
    ControlTemplate{kIdProgress, ControlKind::ProgressBar, L"", {0, 183, 318, 15}, false},
    ControlTemplate{kIdBtnPath, ControlKind::PushButton, L"Save to", {1, 215, 41, 17}, false},
    ControlTemplate{kIdStatusText, ControlKind::StaticText, L"", {4, 200, 262, 15}, false},
    ControlTemplate{kIdPicture, ControlKind::Picture, L"", {0, 0, 318, 183}, false},
    ControlTemplate{kIdDestination, ControlKind::ReadOnlyEdit, L"", {43, 216, 229, 16}, false},
    ControlTemplate{kIdStaticSaveTo, ControlKind::StaticText, L"Save to", {6, 166, 40, 10}, true},
    ControlTemplate{kIdStaticPercent, ControlKind::StaticText, L"0", {246, 166, 20, 10}, true},
    ControlTemplate{kIdStaticSpeed, ControlKind::StaticText, L"0.00", {270, 166, 44, 10}, true},
};

// Rounded a * b / c, as the window system scales dialog units.
int mulDiv(int a, int b, int c) { return (a * b + c / 2) / c; }

}  // namespace

std::span<const ControlTemplate> mainDialogControls() { return kControls; }

QFont dialogFont() {
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the 52 Latin letters, rounded, as the window system takes it.
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  avgWidth_ = (letters / 26 + 1) / 2;
  height_ = metrics.height();
}

int DialogUnits::x(int dlu) const { return mulDiv(dlu, avgWidth_, 4); }
int DialogUnits::y(int dlu) const { return mulDiv(dlu, height_, 8); }

QRect DialogUnits::rect(const QRect& dlu) const {
  // Each edge is scaled on its own, as the window system maps a dialog rectangle.
  const int left = x(dlu.x());
  const int top = y(dlu.y());
  return QRect(left, top, x(dlu.x() + dlu.width()) - left, y(dlu.y() + dlu.height()) - top);
}

QSize DialogUnits::size(const QSize& dlu) const { return QSize(x(dlu.width()), y(dlu.height())); }

}  // namespace kestrin
