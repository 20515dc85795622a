// kestrin-downloader: the player's window for downloading the game's installer.
#include <QApplication>

#include "app/run_main_window.h"
#include "env/firewall.h"

int main(int argc, char* argv[]) {
  kestrin::addFirewallException();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kestrin-downloader"));
  QApplication::setDesktopFileName(QStringLiteral("kestrin-downloader"));
  return kestrin::runMainWindow(nullptr);
}
