// The background picture: decoded with libjpeg, centred at real size, clipped; a click
// opens the home page; a missing or broken picture leaves the area empty.
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryFile>
#include <cstdlib>

#include "app/dialog_template.h"
#include "app/jpeg_image.h"
#include "app/picture_control.h"
#include "app_fixture.h"

namespace kestrin::test {
namespace {

QByteArray builtInJpeg() {
  QFile file(QString::fromLatin1(kBackgroundResource));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void clickAt(QWidget& widget, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &press);
  QApplication::sendEvent(&widget, &release);
}

TEST(JpegImageTest, DecodesTheBuiltInPictureAndRefusesBrokenData) {
  auto dlgResources = std::make_unique<CMainDlg>(nullptr);  // registers the resources
  const QByteArray jpeg = builtInJpeg();
  ASSERT_FALSE(jpeg.isEmpty());
  const QImage image = decodeJpeg(jpeg);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(480, 300));

  const struct {
    const char* name;
    QByteArray data;
  } broken[] = {
      {"empty", QByteArray()},
      {"not a JPEG", QByteArray("GIF89a not a jpeg at all")},
      {"header only", jpeg.left(600)},
      {"cut in the middle", jpeg.left(jpeg.size() / 2)},
  };
  for (const auto& b : broken) EXPECT_TRUE(decodeJpeg(b.data).isNull()) << b.name;
}

using PictureTest = MainDlgTest;

// At a device pixel ratio above 1 (QT_SCALE_FACTOR=2, a 192 dpi X screen) the window
// shows the artwork drawn at twice the size, its pixels landing 1:1 on the screen's.
TEST_F(PictureTest, ShownCentredAtRealSizeAndClippedFromTheArtworkThatFits) {
  auto dlg = makeDialog();
  auto* picture = static_cast<PictureControl*>(dlg->control(kIdPicture));
  const QImage& image = picture->image();
  const int ratio = picture->devicePixelRatioF() > 1.0 ? 2 : 1;
  ASSERT_EQ(image.size(), QSize(480, 300) * ratio);
  ASSERT_EQ(image.devicePixelRatio(), ratio);
  // The control is 183 dialog units high, less than 300 pixels with any 8 pt font, so
  // the picture is clipped at least at the top and bottom.
  ASSERT_LT(picture->height(), 300);
  const QImage shown = renderOver(*picture, Qt::white);
  ASSERT_EQ(shown.size(), picture->size() * picture->devicePixelRatioF());
  ASSERT_EQ(picture->devicePixelRatioF(), ratio) << "a ratio the artwork is not drawn for";
  const QPoint offset =
      QPoint((picture->width() - 480) / 2, (picture->height() - 300) / 2) * ratio;
  const int right = shown.width() - 1;
  const int bottom = shown.height() - 1;
  for (const QPoint at : {QPoint(0, 0), QPoint(right / 2, 0), QPoint(right, bottom),
                          QPoint(right / 2, bottom / 2), QPoint(0, bottom / 2),
                          QPoint(right, bottom / 2), QPoint(right / 2, bottom),
                          QPoint(right / 2 + 1, bottom / 2 + 1)}) {
    const QPoint source = at - offset;
    const QRgb expected = image.rect().contains(source) ? image.pixel(source) : qRgb(255, 255, 255);
    EXPECT_EQ(shown.pixel(at), expected) << at.x() << "," << at.y();
  }
}

TEST(ArtworkTest, TheDrawingForTheDensityWhereThereIsOne) {
  auto dlgResources = std::make_unique<CMainDlg>(nullptr);  // registers the resources
  const QString builtIn = QString::fromLatin1(kBackgroundResource);
  const QString twice = QStringLiteral(":/kestrin/background@2x.jpg");
  const struct {
    QString path;
    double density;
    QString expected;
    int ratio;
  } cases[] = {
      {builtIn, 1.0, builtIn, 1},
      {builtIn, 0.75, builtIn, 1},
      {builtIn, 1.25, twice, 2},  // 120 dpi: finer than the 1x drawing
      {builtIn, 2.0, twice, 2},
      {builtIn, 3.0, twice, 2},   // the finest there is
      {QStringLiteral(":/kestrin/no-such-picture.jpg"), 2.0,
       QStringLiteral(":/kestrin/no-such-picture.jpg"), 1},
      {QStringLiteral("/tmp/a.b/picture"), 2.0, QStringLiteral("/tmp/a.b/picture"), 1},
  };
  for (const auto& c : cases) {
    const auto [path, ratio] = artworkForDensity(c.path, c.density);
    EXPECT_EQ(path, c.expected) << c.path.toStdString() << " at " << c.density;
    EXPECT_EQ(ratio, c.ratio) << c.path.toStdString() << " at " << c.density;
  }
  // Both drawings are the same scene: the 2x one, halved, is close to the 1x one.
  QFile a(builtIn), b(twice);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  const QImage one = decodeJpeg(a.readAll());
  const QImage two = decodeJpeg(b.readAll());
  ASSERT_EQ(two.size(), one.size() * 2);
  const QImage halved = two.scaled(one.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  long long difference = 0;
  for (int y = 0; y < one.height(); ++y)
    for (int x = 0; x < one.width(); ++x)
      difference += std::abs(qGray(one.pixel(x, y)) - qGray(halved.pixel(x, y)));
  EXPECT_LT(difference / (one.width() * one.height()), 8) << "mean grey difference";
}

TEST_F(PictureTest, ClickOpensTheHomePage) {
  auto dlg = makeDialog();
  clickAt(*dlg->control(kIdPicture), QPoint(40, 40));
  ASSERT_EQ(openedUrls.size(), 1u);
  EXPECT_EQ(openedUrls[0], QUrl(QStringLiteral(KESTRIN_HOME_PAGE_DEFAULT)));
}

TEST_F(PictureTest, MissingOrBrokenPictureLeavesTheAreaEmpty) {
  QTemporaryFile truncated;
  ASSERT_TRUE(truncated.open());
  {
    auto registersResources = makeDialog();
    truncated.write(builtInJpeg().left(5000));
    truncated.flush();
  }
  for (const QString& path : {QStringLiteral(":/kestrin/no-such-picture.jpg"), truncated.fileName()}) {
    SCOPED_TRACE(path.toStdString());
    MainDlgOptions options;
    options.picturePath = path;
    auto dlg = makeDialog(options);
    auto* picture = static_cast<PictureControl*>(dlg->control(kIdPicture));
    EXPECT_TRUE(picture->image().isNull());
    const QImage shown = renderOver(*picture, Qt::white);
    EXPECT_EQ(shown, [&] { QImage i(shown.size(), shown.format()); i.fill(Qt::white); return i; }());
    // The window still works.
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Drovana下载器"));
    openedUrls.clear();
    clickAt(*picture, QPoint(10, 10));
    EXPECT_EQ(openedUrls.size(), 1u);
  }
}

}  // namespace
}  // namespace kestrin::test
