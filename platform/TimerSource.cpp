/*
 * Hands out the process's current timer source and implements both kinds. A Qt handle owns its
 * QTimer, so destroying the handle stops it, whatever source is current by then. The manual source
 * lists its timers in the order they were started; handles refer to them by id, and advance()
 * steps the clock from one due time to the next.
 */
#include "TimerSource.h"

#include <QTimer>
#include <algorithm>
#include <limits>

namespace {

class QtTimerHandle : public TimerHandle {
 public:
  QtTimerHandle(double interval, bool repeats, std::function<void()> action) {
    // Cut to whole milliseconds: 0.25 s gives 250, while 0.0004 s and negative intervals give 0.
    timer_.setInterval(std::max(0, int(interval * 1000.0)));
    timer_.setSingleShot(!repeats);
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, std::move(action));
    timer_.start();
  }

 private:
  QTimer timer_;
};

class QtTimerSource : public TimerSource {
 public:
  std::unique_ptr<TimerHandle> start(double intervalSeconds, bool repeats, std::function<void()> action) override {
    return std::make_unique<QtTimerHandle>(intervalSeconds, repeats, std::move(action));
  }
};

std::mutex gSourceMutex;
std::shared_ptr<TimerSource> gSource;

}  // namespace

TimerSource& TimerSource::current() {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  if (!gSource) gSource = std::make_shared<QtTimerSource>();
  return *gSource;
}

void TimerSource::setCurrent(std::shared_ptr<TimerSource> source) {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  gSource = std::move(source);
}

class ManualTimerSource::Handle : public TimerHandle {
 public:
  Handle(ManualTimerSource* owner, int id) : owner_(owner), id_(id) {}
  // The source must outlive its handles. After a single-shot timer has fired, cancel() finds no
  // such id and does nothing.
  ~Handle() override { owner_->cancel(id_); }

 private:
  ManualTimerSource* owner_;
  int id_;
};

std::unique_ptr<TimerHandle> ManualTimerSource::start(double intervalSeconds, bool repeats,
                                                      std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int id = nextId_++;
  entries_.push_back(Entry{id, now_ + intervalSeconds, intervalSeconds, repeats, std::move(action)});
  return std::make_unique<Handle>(this, id);
}

void ManualTimerSource::cancel(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; }),
                 entries_.end());
}

void ManualTimerSource::advance(double seconds) {
  double target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target = now_ + seconds;
  }
  for (;;) {
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Of equal due times min_element gives the first, so those timers fire in the order they
      // were started.
      auto next = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.due < b.due; });
      if (next == entries_.end() || next->due > target) {
        now_ = target;
        return;
      }
      // The clock stands at the due time while the action runs: in advance(5) from 0, an action at
      // 1 that starts a 2 s timer sees it fire at 3.
      now_ = next->due;
      action = next->action;
      // A repeating timer without a positive interval is dropped after one firing; its due time
      // would never pass target and the loop would not end.
      if (next->repeats && next->interval > 0)
        next->due += next->interval;
      else
        entries_.erase(next);
    }
    action();  // outside the lock: the action may start or stop timers
  }
}

double ManualTimerSource::now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

size_t ManualTimerSource::activeTimers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}
