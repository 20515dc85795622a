// kestrin-screenshot [--destination PATH] [--state start-up|ready|downloading] OUT.png:
// renders the main window under a plain title strip standing in for the window manager's
// frame, into a PNG.
//
// The window runs the player's workflow against a scripted engine (a 3.5 GB installer, a
// version check that succeeds at once, a download under way at 35.7 %, 1.2 MBps) and a
// volume with room to spare:
//   start-up     as the window first appears: "检查最新版本中......", Start disabled
//   ready        once the checks have passed: ready to start, Start enabled
//   downloading  after a Start press, once the progress monitor has sampled the rate and
//                estimated the time left (about a second of polls)
// --destination PATH is the destination saved by an earlier run, as a returning player
// has it; without it the window proposes its default. The folder is taken as it is: the
// start's folder checks pass without touching the disk.
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "app/dialog_template.h"
#include "app/main_dlg.h"
#include "env/data_directory.h"
#include "scripted_engine.h"
#include "wait_until.h"

namespace {

// The game's installer, part-way through its download.
constexpr std::int64_t kInstallerBytes = 3500000000;
constexpr std::int64_t kDoneBytes = 1249500000;       // 35.7 %
constexpr std::int64_t kRate = 1258291;               // 1.2 MBps
constexpr std::uint32_t kFreeMegabytes = 200 * 1024;  // a volume with room to spare

// Waits up to 10 s for the window, processing its events between looks.
bool waitUntil(const std::function<bool()>& done) {
  return kestrin::tools::waitUntil(done, std::chrono::seconds(10), [] {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  });
}

int usage() {
  std::fprintf(stderr,
               "usage: kestrin-screenshot [--destination PATH] "
               "[--state start-up|ready|downloading] OUT.png\n");
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string state = "start-up";
  const char* destination = nullptr;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--destination") == 0 && i + 1 < argc) {
      destination = argv[++i];
    } else if (std::strcmp(argv[i], "--state") == 0 && i + 1 < argc) {
      state = argv[++i];
    } else if (argv[i][0] != '-' && out == nullptr) {
      out = argv[i];
    } else {
      return usage();
    }
  }
  if (out == nullptr || (state != "start-up" && state != "ready" && state != "downloading")) {
    return usage();
  }

  QApplication app(argc, argv);
  if (destination != nullptr &&
      kestrin::DataDirectory().writeEntry(destination, kestrin::kDestinationEntry) != 0) {
    std::fprintf(stderr, "kestrin-screenshot: cannot save the destination %s\n", destination);
    return 1;
  }
  kestrin::ScriptedEngine engine;
  engine.setFiles({{"DrovanaSetup.exe", kInstallerBytes}});
  engine.totalDone = kDoneBytes;
  engine.downloadRate = kRate;
  engine.peers = 12;
  kestrin::MainDlgOptions options;
  options.freeMegabytes = [](const std::wstring&) { return kFreeMegabytes; };
  options.checkDestination = [](const std::wstring&, const auto&) {
    return kestrin::DestinationVerdict{true, {}, {}};
  };
  kestrin::CMainDlg dlg(state == "start-up" ? nullptr : &engine, std::move(options));
  dlg.show();
  QApplication::processEvents();
  const auto fail = [&](const char* what) {
    std::fprintf(stderr, "kestrin-screenshot: %s\n", what);
    dlg.releaseWorkers();
    std::fflush(nullptr);
    ::_exit(1);
  };
  if (state != "start-up") {
    // The version check and the free-space check run on the workflow's worker.
    if (!waitUntil([&] { return dlg.runningWorkers() == 0 &&
                                dlg.control(kestrin::kIdBtnStart)->isEnabled(); })) {
      fail("the window did not get ready");
    }
  }
  if (state == "downloading") {
    dlg.OnBnClickedBtnstart();
    auto* status = static_cast<QLabel*>(dlg.control(kestrin::kIdStatusText));
    if (!waitUntil([&] { return status->text().contains(QStringLiteral("剩余时间约")); })) {
      fail("the download did not show its time left");
    }
  }
  QApplication::processEvents();

  // Drawn in the window's own units at its device pixel ratio: one picture pixel per
  // screen pixel, at 2 twice as many as at 1.
  const QPixmap client = dlg.grab();
  const qreal ratio = client.devicePixelRatio();
  const QSize clientSize = client.deviceIndependentSize().toSize();
  const int strip = 28;
  const QSize shotSize(clientSize.width() + 2, clientSize.height() + strip + 1);
  QImage shot(shotSize * ratio, QImage::Format_RGB32);
  shot.setDevicePixelRatio(ratio);
  shot.fill(QColor(0x5a, 0x6b, 0x8c));
  QPainter painter(&shot);
  painter.fillRect(1, 1, shotSize.width() - 2, strip - 1, QColor(0x2c, 0x3e, 0x66));
  painter.drawPixmap(4, (strip - 16) / 2, dlg.windowIcon().pixmap(QSize(16, 16), ratio));
  QFont title = dlg.font();
  title.setPointSize(10);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRect(26, 0, shotSize.width() - 30, strip), Qt::AlignVCenter | Qt::AlignLeft,
                   dlg.windowTitle());
  painter.drawPixmap(1, strip, client);
  painter.end();
  const bool saved = shot.save(QString::fromLocal8Bit(out), "PNG");
  if (!saved) std::fprintf(stderr, "kestrin-screenshot: cannot write %s\n", out);
  // The progress monitor runs on: its window calls are released and the process ends
  // without tearing down the window under it.
  dlg.releaseWorkers();
  std::fflush(nullptr);
  ::_exit(saved ? 0 : 1);
}
