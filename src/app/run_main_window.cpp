#include "app/run_main_window.h"

#include <QApplication>

#include "app/main_dlg.h"

namespace kestrin {

int runMainWindow(EngineApi* engine) {
  // The window lives until the process ends: workers hold a pointer to it and are never
  // joined. Once the loop has ended, their window calls return without doing anything.
  auto* dlg = new CMainDlg(engine);
  dlg->show();
  const int code = QApplication::exec();
  dlg->releaseWorkers();
  return code;
}

}  // namespace kestrin
