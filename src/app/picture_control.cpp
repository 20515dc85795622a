#include "app/picture_control.h"

#include <QMouseEvent>
#include <QPainter>

namespace kestrin {

PictureControl::PictureControl(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
}

void PictureControl::setImage(const QImage& image) {
  image_ = image;
  update();
}

void PictureControl::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setClipRect(rect());
  const QPoint topLeft((width() - image_.width()) / 2, (height() - image_.height()) / 2);
  painter.drawImage(topLeft, image_);
}

void PictureControl::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
}

void PictureControl::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) emit clicked();
}

}  // namespace kestrin
