#include "MainQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <deque>
#include <mutex>

namespace {

// One post on its way to the GUI thread. The poster releases on the event
// once it is made; the GUI thread acquires on it before it touches the work,
// whether the work runs or the event is dropped with its receiver.
class PostedWork final : public QEvent {
 public:
  explicit PostedWork(MainQueue::Work work) : QEvent(kind()), work_(std::move(work)) {}
  ~PostedWork() override { ThreadHandover::acquire(this); }

  static QEvent::Type kind() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  void run() {
    MainQueue::Work work = std::move(work_);
    work();
  }

 private:
  MainQueue::Work work_;
};

// The receiver of the posts: lives on the application's thread and goes with
// the application object.
class Courier final : public QObject {
 protected:
  bool event(QEvent* e) override {
    ThreadHandover::acquire(e);  // before the type is read: nothing else has a mark there
    if (e->type() != PostedWork::kind()) return QObject::event(e);
    static_cast<PostedWork*>(e)->run();
    return true;
  }
};

std::mutex gMutex;
std::deque<MainQueue::Work> gPending;
Courier* gCourier = nullptr;  // the current application's, or null

// The courier of `app`, made on first use from whichever thread posts first.
Courier* courierOf(QCoreApplication* app) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gCourier) return gCourier;
  auto* courier = new Courier;
  if (courier->thread() != app->thread()) courier->moveToThread(app->thread());
  // Runs on the application's thread as the application object goes, after
  // which posts wait for runPending() again.
  QObject::connect(app, &QObject::destroyed, ThreadHandover::CrossThreadSlot([courier] {
                     {
                       std::lock_guard<std::mutex> hold(gMutex);
                       if (gCourier == courier) gCourier = nullptr;
                     }
                     delete courier;  // drops the posts it had not run
                   }));
  gCourier = courier;
  return courier;
}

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
  Courier* courier = courierOf(app);
  auto* event = new PostedWork(std::move(work));
  ThreadHandover::release(event);
  QCoreApplication::postEvent(courier, event);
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
