#include "app/run_main_window.h"

#include <QApplication>

#include "app/main_dlg.h"

namespace kestrin {

int runMainWindow(EngineApi* engine) {
  CMainDlg dlg(engine);
  dlg.show();
  return QApplication::exec();
}

}  // namespace kestrin
