#include "MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <deque>
#include <mutex>

namespace {
std::mutex gMutex;
std::deque<MainQueue::Work> gPending;
}  // namespace

namespace MainQueue {

void post(Work work) {
  if (!work) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    std::lock_guard<std::mutex> lock(gMutex);
    gPending.push_back(std::move(work));
    return;
  }
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool isMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

int runPending() {
  std::deque<Work> items;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    items.swap(gPending);
  }
  for (auto& w : items) w();
  return static_cast<int>(items.size());
}

}  // namespace MainQueue
