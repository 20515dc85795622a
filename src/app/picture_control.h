#pragma once
// The picture control: shows an image at its real size (times the screen's scale, 1 at
// 96 dpi), centred and clipped to the control, and reports clicks. An image drawn for a
// denser screen carries its device pixel ratio (QImage::setDevicePixelRatio): its real
// size is its size over that ratio, and on such a screen its pixels land 1:1.
#include <QImage>
#include <QString>
#include <QWidget>
#include <utility>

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
  double scale() const { return scale_; }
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

// The artwork to show at `density` device pixels per 1x pixel of the picture: `path`
// itself, or where the density is above 1 and the file exists, the same name with "@2x"
// before the extension (Qt's naming), drawn at twice the size. Returns the path and the
// density it was drawn for.
std::pair<QString, int> artworkForDensity(const QString& path, double density);

}  // namespace kestrin
