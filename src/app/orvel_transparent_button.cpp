/*
 * Draws a button as bare text over whatever lies beneath it.
 */
#include "app/orvel_transparent_button.h"

#include <QPainter>

namespace kestrin {

COrvelTransparentButton::COrvelTransparentButton(QWidget* parent) : QPushButton(parent) {
  setFlat(true);
  setAutoFillBackground(false);
  setAttribute(Qt::WA_NoSystemBackground);
}

// QPushButton's own painting is not called, so pressed, focused and disabled states look alike.
void COrvelTransparentButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(Qt::black);
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
}

}  // namespace kestrin
