// kestrin-screenshot [--destination PATH] [--state start-up|ready|downloading] OUT.png:
// renders the main window under a plain title strip standing in for the window manager's
// frame, into a PNG.
//
// The window runs its own start-up against a small scripted engine (a 3.5 GB installer,
// a version check that succeeds at once) and a volume with room to spare:
//   start-up     as the window first appears: "检查最新版本中......", Start disabled
//   ready        once the checks have passed: ready to start, Start enabled
//   downloading  the download under way at 35.7 %, 1.2 MBps: the controls as the start
//                sequence leaves them and the caption, status line and progress bar from
//                the progress monitor's own formatting (pollView)
// --destination PATH is the destination saved by an earlier run, as a returning player
// has it; without it the window proposes its default.
#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "app/dialog_template.h"
#include "app/main_dlg.h"
#include "app/progress_format.h"
#include "common/text.h"
#include "engine/engine_api.h"
#include "env/data_directory.h"

namespace {

// The game's installer, part-way through its download.
constexpr std::int64_t kInstallerBytes = 3500000000;
constexpr std::int64_t kDoneBytes = 1249500000;            // 35.7 %
constexpr std::int64_t kRate = 1258291;                    // 1.2 MBps
constexpr double kRateSecondBefore = 1258291.2;            // the monitor's previous sample
constexpr std::uint32_t kFreeMegabytes = 200 * 1024;       // a volume with room to spare

// Answers of an engine whose version check succeeds and whose job is under way.
class ScriptedEngine : public kestrin::EngineApi {
 public:
  kestrin::EngineResult init(const std::string&, const std::string&) override { return 0; }
  kestrin::EngineResult start(const std::string&) override { return 0; }
  kestrin::EngineResult pause() override { return 0; }
  kestrin::EngineResult resume() override { return 0; }
  bool isPaused() override { return false; }
  bool isStarted() override { return false; }
  bool isComplete() override { return false; }
  kestrin::EngineResult getStatus(kestrin::DownloadStatus& status) override {
    status = kestrin::DownloadStatus{};
    status.state = kestrin::Downloading;
    status.peers = 12;
    status.doneRatio = static_cast<float>(kDoneBytes) / static_cast<float>(kInstallerBytes);
    status.totalDone = kDoneBytes;
    status.downloadRate = kRate;
    return 0;
  }
  std::int64_t getTotalSize() override { return kInstallerBytes; }
  std::string installerPath() override { return "DrovanaSetup.exe"; }
  std::vector<std::string> getFileList() override { return {"DrovanaSetup.exe"}; }
  std::int64_t getFileSize(const std::string&) override { return kInstallerBytes; }
  kestrin::EngineResult finish() override { return 0; }
  bool hasFileError() override { return false; }
  kestrin::JobSnapshot poll() override {
    kestrin::JobSnapshot job;
    getStatus(job.status);
    job.totalSize = getTotalSize();
    return job;
  }
};

bool waitUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 10000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// What startDownloadThread leaves once `start` has succeeded, and one poll of the monitor.
void showDownloading(kestrin::CMainDlg& dlg, kestrin::EngineApi& engine) {
  using namespace kestrin;
  dlg.enableControl(kIdBtnPath, false);
  dlg.enableControl(kIdDestination, false);
  dlg.setControlText(kIdBtnStart, L"暂停");
  dlg.enableControl(kIdBtnStart, true);

  const JobSnapshot job = engine.poll();
  ProgressDisplay display;
  display.rateSample = kRateSecondBefore;
  display.tickCounter = 0;  // a tick that samples the rate and estimates the time left
  const ProgressView view = pollView(job.paused, job.status, job.totalSize, display);
  dlg.setCaption(view.caption);
  dlg.setControlText(kIdStatusText, view.statusLine);
  dlg.setProgressPos(view.position);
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
  ScriptedEngine engine;
  kestrin::MainDlgOptions options;
  options.freeMegabytes = [](const std::wstring&) { return kFreeMegabytes; };
  kestrin::CMainDlg dlg(state == "start-up" ? nullptr : &engine, std::move(options));
  dlg.show();
  QApplication::processEvents();
  if (state != "start-up") {
    // The version check and the free-space check run on the window's worker.
    if (!waitUntil([&] { return dlg.runningWorkers() == 0 &&
                                dlg.control(kestrin::kIdBtnStart)->isEnabled(); })) {
      std::fprintf(stderr, "kestrin-screenshot: the window did not get ready\n");
      return 1;
    }
    if (state == "downloading") showDownloading(dlg, engine);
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
  if (!shot.save(QString::fromLocal8Bit(out), "PNG")) {
    std::fprintf(stderr, "kestrin-screenshot: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
