#include "app/gui_call_queue.h"

#include <QMetaObject>
#include <QThread>

namespace kestrin {

GuiCallQueue::GuiCallQueue(QObject* parent) : QObject(parent) {}

GuiCallQueue::~GuiCallQueue() { shutDown(); }

void GuiCallQueue::run(const std::function<void()>& job) {
  if (QThread::currentThread() == thread()) {
    job();
    return;
  }
  Job entry{&job};
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_) return;
  pending_.push_back(&entry);
  // Posted under the lock: the drain() that this wake-up runs takes the lock after us,
  // so everything Qt allocated for the wake-up here is ordered before the GUI thread
  // frees it. Posting only queues an event; it runs nothing that could take our lock.
  QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
  doneChanged_.wait(lock, [&] { return entry.done; });
}

void GuiCallQueue::shutDown() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (Job* job : pending_) job->done = true;
  pending_.clear();
  doneChanged_.notify_all();
}

void GuiCallQueue::drain() {
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (pending_.empty()) return;
    Job* job = pending_.front();
    pending_.pop_front();
    lock.unlock();
    (*job->work)();
    lock.lock();
    job->done = true;
    doneChanged_.notify_all();
  }
}

}  // namespace kestrin
