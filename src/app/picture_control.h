#pragma once
// The picture control: shows an image at its real size (times the screen's scale, 1 at
// 96 dpi), centred and clipped to the control, and reports clicks.
#include <QImage>
#include <QWidget>

namespace kestrin {

class PictureControl : public QWidget {
  Q_OBJECT

 public:
  explicit PictureControl(QWidget* parent = nullptr);

  // A null image leaves the control empty.
  void setImage(const QImage& image);
  const QImage& image() const { return image_; }
  // The screen's logical dpi / 96, as the dialog units are scaled: the picture covers the
  // same part of the window at any dpi.
  void setScale(double scale);
  // Where the image is drawn, in the control's coordinates.
  QRect imageRect() const;

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage image_;
  double scale_ = 1.0;
  bool pressed_ = false;
};

}  // namespace kestrin
