// The background picture: decoded with libjpeg, centred at real size, clipped; a click
// opens the home page; a missing or broken picture leaves the area empty.
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryFile>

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

TEST_F(PictureTest, ShownCentredAtRealSizeAndClipped) {
  auto dlg = makeDialog();
  auto* picture = static_cast<PictureControl*>(dlg->control(kIdPicture));
  const QImage& image = picture->image();
  ASSERT_EQ(image.size(), QSize(480, 300));
  // The control is 183 dialog units high, less than 300 pixels with any 8 pt font, so
  // the picture is clipped at least at the top and bottom.
  ASSERT_LT(picture->height(), image.height());
  const QImage shown = renderOver(*picture, Qt::white);
  const QPoint offset((picture->width() - image.width()) / 2,
                      (picture->height() - image.height()) / 2);
  const int right = picture->width() - 1;
  const int bottom = picture->height() - 1;
  for (const QPoint at : {QPoint(0, 0), QPoint(right / 2, 0), QPoint(right, bottom),
                          QPoint(right / 2, bottom / 2), QPoint(0, bottom / 2),
                          QPoint(right, bottom / 2), QPoint(right / 2, bottom)}) {
    const QPoint source = at - offset;
    const QRgb expected = image.rect().contains(source) ? image.pixel(source) : qRgb(255, 255, 255);
    EXPECT_EQ(shown.pixel(at), expected) << at.x() << "," << at.y();
  }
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
