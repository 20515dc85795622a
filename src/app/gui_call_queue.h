#pragma once
// Runs jobs of worker threads on the GUI thread and lets the worker wait for each.
//
// The jobs stay in our own queue under a std::mutex; Qt only carries a wake-up without
// payload (a queued call of drain() by name), so no object crosses threads inside Qt,
// where ThreadSanitizer cannot see the ordering. The queue's lock is never held while a
// job runs: a job may open a message box, whose nested event loop calls drain() again.
#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kestrin {

class GuiCallQueue : public QObject {
  Q_OBJECT

 public:
  // Lives on the thread that creates it, which must be the GUI thread.
  explicit GuiCallQueue(QObject* parent = nullptr);
  ~GuiCallQueue() override;

  // Runs `job` on the GUI thread and returns when it has run. On the GUI thread itself
  // it runs at once. After shutDown() it returns without running the job.
  void run(const std::function<void()>& job);

  // Releases every waiting worker without running its job and refuses new ones; called
  // when the window goes away.
  void shutDown();

 public slots:
  void drain();

 private:
  struct Job {
    const std::function<void()>* work;
    bool done = false;
  };

  std::mutex mutex_;
  std::condition_variable doneChanged_;
  std::deque<Job*> pending_;
  bool closed_ = false;
};

}  // namespace kestrin
