#pragma once
// The main window's layout in dialog units: its size, font and controls in tab order.
#include <QFont>
#include <QRect>
#include <QSize>
#include <span>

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

// "Tahoma" 8 pt; fontconfig substitutes the system's sans font when Tahoma is missing.
QFont dialogFont();

// Dialog units to pixels, from the dialog font's average character width and height.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  DialogUnits(int avgCharWidth, int charHeight) : avgWidth_(avgCharWidth), height_(charHeight) {}

  int x(int dlu) const;
  int y(int dlu) const;
  QRect rect(const QRect& dlu) const;
  QSize size(const QSize& dlu) const;
  int avgCharWidth() const { return avgWidth_; }
  int charHeight() const { return height_; }

 private:
  int avgWidth_;
  int height_;
};

}  // namespace kestrin
