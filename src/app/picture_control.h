#pragma once
// The picture control: shows an image at its real size, centred and clipped to the
// control, and reports clicks.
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

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage image_;
  bool pressed_ = false;
};

}  // namespace kestrin
