#pragma once
// The main window's layout in dialog units: its size, font and controls in tab order.
#include <QFont>
#include <QRect>
#include <QSize>
#include <span>
#include <string>

namespace kestrin {

// Control ids of the main window.
inline constexpr int kIdBtnStart = 1003;       // Start / Pause / Resume / Install
inline constexpr int kIdBtnAdvanced = 1015;    // transparent button, always hidden
inline constexpr int kIdProgress = 1000;       // progress bar, 0 to 100
inline constexpr int kIdBtnPath = 1005;        // "保存到": the destination picker
inline constexpr int kIdStatusText = 1013;     // the status line
inline constexpr int kIdPicture = 1021;        // background picture, click opens home page
inline constexpr int kIdDestination = 1006;    // read-only destination box
inline constexpr int kIdStaticSaveTo = -1;     // hidden static texts that nothing uses
inline constexpr int kIdStaticPercent = 1036;
inline constexpr int kIdStaticSpeed = 1037;

enum class ControlKind {
  DefaultButton,
  OwnerDrawButton,
  ProgressBar,
  PushButton,
  StaticText,
  Picture,
  ReadOnlyEdit,
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  const wchar_t* text;
  QRect dlu;  // position and size in dialog units
  bool hidden;
};

inline constexpr QSize kDialogSizeDlu{318, 238};
inline constexpr const wchar_t* kTemplateCaption = L"Kestrin Installer";

// The controls in template order, which is also the tab order.
std::span<const ControlTemplate> mainDialogControls();

// "Tahoma" 8 pt, as the template has it. Where Tahoma is missing (Linux), WenQuanYi Micro
// Hei: its Latin letters and digits are about as narrow as Tahoma's and it has the window's
// Chinese; without either, the system's sans font.
QFont dialogFont();

// The widest status line of the progress display for an installer of less than 100 GB:
// the widest figures of each of its formats.
std::wstring widestStatusLine();

// `font`, made smaller in half-point steps (6 pt at the least) until `widestStatusLine`
// fits into `widthPx`; unchanged when it fits already. Guards the status line against a
// fallback font wider than Tahoma, since the window's size does not follow the font.
QFont fitDialogFont(QFont font, int widthPx);

// Tahoma 8 pt's dialog base units at 96 dpi: 6 px of average character width, 13 px of
// height. The window's geometry is taken from these and not from the font that is really
// installed, so that it has the original's size (477 × 387 px at 96 dpi) with any font.
inline constexpr int kBaseUnitWidth = 6;
inline constexpr int kBaseUnitHeight = 13;
inline constexpr int kReferenceDpi = 96;

// Dialog units to pixels: x px = dlu × base width / 4, y px = dlu × base height / 8, each
// scaled by the screen's logical dpi / 96 and rounded.
class DialogUnits {
 public:
  // Tahoma 8 pt's base units on a screen of the given logical dpi.
  explicit DialogUnits(int logicalDpiX = kReferenceDpi, int logicalDpiY = kReferenceDpi)
      : DialogUnits(kBaseUnitWidth, kBaseUnitHeight, logicalDpiX, logicalDpiY) {}
  // Other base units (tests).
  DialogUnits(int baseWidth, int baseHeight, int logicalDpiX, int logicalDpiY)
      : baseWidth_(baseWidth), baseHeight_(baseHeight), dpiX_(logicalDpiX), dpiY_(logicalDpiY) {}

  int x(int dlu) const;
  int y(int dlu) const;
  QRect rect(const QRect& dlu) const;
  QSize size(const QSize& dlu) const;
  // The screen's logical dpi over 96: how much larger than at 96 dpi things are drawn.
  double scaleX() const { return static_cast<double>(dpiX_) / kReferenceDpi; }
  double scaleY() const { return static_cast<double>(dpiY_) / kReferenceDpi; }

 private:
  int baseWidth_;
  int baseHeight_;
  int dpiX_;
  int dpiY_;
};

}  // namespace kestrin
