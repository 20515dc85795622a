#include "app_fixture.h"

#include <QPainter>
#include <QTimer>

#include "common/text.h"

namespace kestrin::test {

std::string utf8(const std::wstring& text) { return wideToUtf8(text); }

void MainDlgTest::SetUp() {
  // A window that quit in an earlier test asked the application to leave its event loop;
  // Qt keeps that request and would end every later loop (a message box's) at once.
  // Running the main loop once clears it.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QApplication::exec();

  const std::wstring root = DataDirectory().dataRoot();
  ASSERT_FALSE(root.empty());
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(wideToUtf8(root)) / "Kestrin", ignored);
}

void MainDlgTest::TearDown() {
  for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
  QApplication::processEvents();
}

std::unique_ptr<CMainDlg> MainDlgTest::makeDialog(MainDlgOptions options, EngineApi* engine) {
  if (!options.chooseFolder) {
    options.chooseFolder = [this](QWidget* parent, const std::wstring& title) {
      pickerParents.push_back(parent);
      pickerTitles.push_back(title);
      return choice;
    };
  }
  if (!options.openUrl) options.openUrl = [this](const QUrl& url) { openedUrls.push_back(url); };
  return std::make_unique<CMainDlg>(engine, std::move(options));
}

std::optional<std::string> MainDlgTest::savedDestination() const {
  const DataDirectory data;
  std::string content;
  if (!data.entryExists(kDestinationEntry) || data.readEntry(content, kDestinationEntry) != 0) {
    return std::nullopt;
  }
  return content;
}

void MainDlgTest::saveDestination(const std::string& content) const {
  ASSERT_EQ(DataDirectory().writeEntry(content, kDestinationEntry), 0);
}

QImage renderOver(QWidget& widget, const QColor& background) {
  const qreal ratio = widget.devicePixelRatioF();
  QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(background);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

}  // namespace kestrin::test
