// kestrin-downloader: the player's window for downloading the game's installer.
#include <unistd.h>

#include <QApplication>
#include <cstdio>

#include "app/run_main_window.h"
#include "engine/engine_instance.h"
#include "env/firewall.h"

int main(int argc, char* argv[]) {
  kestrin::addFirewallException();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kestrin-downloader"));
  QApplication::setDesktopFileName(QStringLiteral("kestrin-downloader"));
  const int code = kestrin::runMainWindow(&kestrin::downloadEngine());
  // Workers are never joined and may still be inside the engine or waiting on the
  // window: end without running the static destructors they could still be using.
  std::fflush(nullptr);
  ::_exit(code);
}
