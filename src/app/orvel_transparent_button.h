#pragma once
// A push button that draws nothing but its caption: black, centred on one line, with
// "&" marking the underlined mnemonic. No frame, face, focus or state look and no
// background, so whatever lies under it shows through around the text.
#include <QPushButton>

namespace kestrin {

class COrvelTransparentButton : public QPushButton {
  Q_OBJECT

 public:
  explicit COrvelTransparentButton(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrin
