/*
 * Paints an image centred in a widget and turns a left press and release inside it into a click.
 * The setters store their value and ask for a repaint; painting takes its position and size from
 * the same rectangle that callers can query. A free function picks the artwork file for a screen's
 * density.
 */
#include "app/picture_control.h"

#include <QFile>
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

void PictureControl::setScale(double scale) {
  // Zero, negative and NaN fall back to 1.
  scale_ = scale > 0 ? scale : 1.0;
  update();
}

QRect PictureControl::imageRect() const {
  const QSizeF real = image_.deviceIndependentSize();
  // Rounded to whole units: 101 x 51 at scale 1.25 is 126.25 x 63.75, drawn as 126 x 64.
  const QSize size = scale_ == 1.0 ? real.toSize() : (real * scale_).toSize();
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void PictureControl::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setClipRect(rect());
  const QRect target = imageRect();
  if (target.size() == image_.deviceIndependentSize().toSize()) {
    painter.drawImage(target.topLeft(), image_);
  } else {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
  }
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

std::pair<QString, int> artworkForDensity(const QString& path, double density) {
  if (density > 1.0) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder, so "art.d/logo" becomes "art.d/logo@2x".
    if (dot <= slash) dot = path.size();
    QString twice = path;
    twice.insert(dot, QLatin1String("@2x"));
    if (QFile::exists(twice)) return {twice, 2};
  }
  return {path, 1};
}

}  // namespace kestrin
