// kestrin-screenshot OUT.png: renders the main window as it looks right after start-up,
// under a plain title strip standing in for the window manager's frame, into a PNG.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "app/main_dlg.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrin-screenshot OUT.png\n");
    return 2;
  }
  QApplication app(argc, argv);
  kestrin::CMainDlg dlg(nullptr);
  dlg.show();
  QApplication::processEvents();

  const QPixmap client = dlg.grab();
  const int strip = 28;
  QImage shot(client.width() + 2, client.height() + strip + 1, QImage::Format_RGB32);
  shot.fill(QColor(0x5a, 0x6b, 0x8c));
  QPainter painter(&shot);
  painter.fillRect(1, 1, shot.width() - 2, strip - 1, QColor(0x2c, 0x3e, 0x66));
  painter.drawPixmap(4, (strip - 16) / 2, dlg.windowIcon().pixmap(16, 16));
  QFont title = dlg.font();
  title.setPointSize(10);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRect(26, 0, shot.width() - 30, strip), Qt::AlignVCenter | Qt::AlignLeft,
                   dlg.windowTitle());
  painter.drawPixmap(1, strip, client);
  painter.end();
  if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "kestrin-screenshot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
