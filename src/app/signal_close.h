#pragma once
// SIGTERM, SIGINT and SIGHUP (the desktop session ending, Ctrl+C in a terminal) reach the
// GUI thread as an ordinary event, so that the window can close as its close box does.
//
// The handler only writes the signal's number into a pipe, which is safe on whichever
// thread the kernel picks; a QSocketNotifier on the pipe's other end wakes the event loop.
// Left at their default, these signals ended the process wherever its threads stood: no
// saved destination, and an exit status that the session reports as a failure.
#include <QObject>
#include <csignal>
#include <functional>
#include <vector>

class QSocketNotifier;

namespace kestrin {

class SignalClose : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; `onSignal` then runs on the creating thread's event loop with
  // the signal's number, once per signal delivered. A signal that the process was
  // started with ignored (nohup, a background job of a shell script) stays ignored.
  explicit SignalClose(std::function<void(int)> onSignal, QObject* parent = nullptr);
  // Puts the earlier handlers back.
  ~SignalClose() override;
  SignalClose(const SignalClose&) = delete;
  SignalClose& operator=(const SignalClose&) = delete;

  // The signals this object handles.
  std::vector<int> handled() const;

 private:
  void drain();

  struct Previous {
    int signal;
    struct sigaction action;
  };
  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
  std::vector<Previous> previous_;
};

}  // namespace kestrin
