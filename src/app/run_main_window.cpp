#include "app/run_main_window.h"

#include <QApplication>

#include "app/main_dlg.h"
#include "app/signal_close.h"
#include "common/trace.h"

namespace kestrin {

int runMainWindow(EngineApi* engine) {
  // The window lives until the process ends: workers hold a pointer to it and are never
  // joined. Once the loop has ended, their window calls return without doing anything.
  CMainDlg* dlg = nullptr;
  // SIGTERM, SIGINT and SIGHUP close the window as its close box does before the download
  // completes: no installer, also when the file is complete or being finished. Installed
  // before the window starts its first worker; the handler reaches `dlg` only from the
  // event loop, which runs once the window exists.
  const SignalClose closeOnSignal([&dlg](int signal) {
    traceLine(L"runMainWindow: signal %d, closing the window\n", signal);
    if (dlg != nullptr) dlg->closeOnSignal(signal);
  });
  dlg = new CMainDlg(engine);
  dlg->show();
  const int code = QApplication::exec();
  dlg->releaseWorkers();
  return code;
}

}  // namespace kestrin
