/*
 * Holds the main window's control table and turns its dialog units into pixels. DialogUnits scales
 * each coordinate through mulDiv() from its base units and dpi, whatever font is installed. The
 * font is handled apart from that: dialogFont() names the preferred one, and fitDialogFont()
 * measures the text of widestStatusLine() to decide whether a font must shrink.
 */
#include "app/dialog_template.h"

#include <QFontMetrics>
#include <QStringList>
#include <array>

#include "workflow/progress_format.h"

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
int mulDiv(long long a, long long b, long long c) {
  // Adding half the divisor rounds non-negative values to the nearest, halves up: x = 273 at 96
  // dpi is 273 * 576 / 384 = 409.5, which gives 410.
  return static_cast<int>((a * b + c / 2) / c);
}

}  // namespace

std::span<const ControlTemplate> mainDialogControls() { return kControls; }

QFont dialogFont() {
  QFont font(QStringLiteral("Tahoma"));
  QStringList families;
  families << QStringLiteral("Tahoma") << QStringLiteral("WenQuanYi Micro Hei");
  font.setFamilies(families);
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

std::wstring widestStatusLine() {
  // 99,899,976KB of 99,999,976KB at 1023.9 MBps, with 59.9 minutes left after the rate sampled
  // the second before.
  DownloadStatus status;
  status.state = Downloading;
  status.totalDone = 99899999999;
  status.downloadRate = 1073636966;
  ProgressDisplay display;
  display.rateSample = 27824.15;
  display.tickCounter = 0;
  return pollView(false, status, 99999999999, display).statusLine;
}

QFont fitDialogFont(QFont font, int widthPx) {
  const QString widest = QString::fromStdWString(widestStatusLine());
  double points = font.pointSizeF();
  // A font sized in pixels reports -1 here and has no point size to step down.
  if (points <= 0) return font;
  // From 8 pt the sizes tried are 7.5, 7, 6.5 and 6; at 6 the loop ends whether or not the line
  // fits.
  while (points > 6 && QFontMetrics(font).horizontalAdvance(widest) > widthPx) {
    points -= 0.5;
    font.setPointSizeF(points);
  }
  return font;
}

int DialogUnits::x(int dlu) const {
  return mulDiv(dlu, static_cast<long long>(baseWidth_) * dpiX_, 4LL * kReferenceDpi);
}
int DialogUnits::y(int dlu) const {
  return mulDiv(dlu, static_cast<long long>(baseHeight_) * dpiY_, 8LL * kReferenceDpi);
}

QRect DialogUnits::rect(const QRect& dlu) const {
  // Each edge is scaled on its own, as the window system maps a dialog rectangle.
  const int left = x(dlu.x());
  const int top = y(dlu.y());
  // Subtracting scaled edges lets controls that share an edge in dialog units share it in pixels.
  // At 96 dpi, x = 1 with width 41 spans 2 to 63, so 61 pixels, where scaling 41 alone would give
  // 62.
  return QRect(left, top, x(dlu.x() + dlu.width()) - left, y(dlu.y() + dlu.height()) - top);
}

QSize DialogUnits::size(const QSize& dlu) const { return QSize(x(dlu.width()), y(dlu.height())); }

}  // namespace kestrin
