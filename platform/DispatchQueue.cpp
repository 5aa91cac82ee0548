#include "DispatchQueue.h"

#include <pthread.h>

#include <cstdlib>
#include <utility>

namespace {

std::mutex gOrphansMutex;
// Set by the exit's join of the orphans: one adopted later is let go.
bool gOrphansLetGoForExit = false;
// The queue whose loop runs on this thread.
thread_local const void* tCurrentQueue = nullptr;

std::mutex gDepartedMutex;
// Set by the exit's join: a thread whose idle time ends after it has nobody
// left to join it.
bool gDepartedJoinedForExit = false;
// Threads that left their loop for idleness and are not joined yet. Never
// destroyed: one may still be in it when the process ends.
std::vector<std::thread>& departed() {
  static auto* d = new std::vector<std::thread>;
  return *d;
}

}  // namespace

DispatchQueue::DispatchQueue(std::string label, std::chrono::milliseconds idleTime)
    : label_(std::move(label)), state_(std::make_shared<State>(idleTime)) {}

DispatchQueue::~DispatchQueue() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    thread = std::move(state_->thread);
  }
  state_->wake.notify_all();
  // None started, or the last one ended for idleness (the departed list has it).
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    // The running work item let go of its own queue; the thread drains and
    // ends on its own.
    adoptOrphan(state_, std::move(thread));
  } else {
    thread.join();
  }
}

void DispatchQueue::depart(std::thread self) {
  // At the process's exit the last to leave is joined (each has left its loop).
  static const bool atExit = std::atexit([] {
    {
      std::lock_guard<std::mutex> lock(gDepartedMutex);
      gDepartedJoinedForExit = true;
    }
    joinDeparted();
  }) == 0;
  (void)atExit;
  std::vector<std::thread> earlier;
  {
    std::lock_guard<std::mutex> lock(gDepartedMutex);
    if (gDepartedJoinedForExit) {
      // The process is ending and its join is past: this thread has left
      // its loop and only returns.
      self.detach();
      return;
    }
    earlier.swap(departed());
    departed().push_back(std::move(self));
  }
  // Each has left its loop: these joins wait for returns only.
  for (auto& t : earlier) t.join();
}

void DispatchQueue::joinDeparted() {
  std::vector<std::thread> all;
  {
    std::lock_guard<std::mutex> lock(gDepartedMutex);
    all.swap(departed());
  }
  for (auto& t : all) t.join();
}

namespace {

using Orphan = std::pair<std::shared_ptr<void>, std::thread>;
// Never destroyed: queues may go while the process ends.
std::vector<Orphan>& orphans() {
  static auto* o = new std::vector<Orphan>;
  return *o;
}

}  // namespace

void DispatchQueue::adoptOrphan(std::shared_ptr<State> state, std::thread thread) {
  reapOrphans(false);
  // At the process's exit: those that have finished are joined, a thread
  // still running its queue's last work is let go.
  static const bool atExit = std::atexit([] {
    reapOrphans(false);
    std::lock_guard<std::mutex> lock(gOrphansMutex);
    gOrphansLetGoForExit = true;
    for (auto& [s, t] : orphans()) t.detach();
    orphans().clear();
  }) == 0;
  (void)atExit;
  std::lock_guard<std::mutex> lock(gOrphansMutex);
  if (gOrphansLetGoForExit) {
    // The exit's join is past: nobody is left to join this one.
    thread.detach();
    return;
  }
  orphans().emplace_back(std::move(state), std::move(thread));
}

// all: joins every orphan (each ends after what it still has queued);
// otherwise only those that have left their loop.
void DispatchQueue::reapOrphans(bool all) {
  std::vector<Orphan> taken;
  std::unique_lock<std::mutex> lock(gOrphansMutex);
  auto& list = orphans();
  for (auto it = list.begin(); it != list.end();) {
    State& s = *static_cast<State*>(it->first.get());
    bool finished;
    {
      std::lock_guard<std::mutex> stateLock(s.mutex);
      finished = s.finished;
    }
    if (finished) {
      // Only returning: joined under the lock, so that the exit's join,
      // which takes the lock, never misses one that another thread reaps.
      it->second.join();
      it = list.erase(it);
    } else if (all) {
      taken.push_back(std::move(*it));
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  lock.unlock();
  // Still running its last work, which may itself make an orphan.
  for (auto& [state, thread] : taken) thread.join();
}

size_t DispatchQueue::joinOrphans() {
  size_t n = 0;
  {
    std::lock_guard<std::mutex> lock(gOrphansMutex);
    n = orphans().size();
  }
  reapOrphans(true);
  joinDeparted();
  return n;
}

void DispatchQueue::async(Work work) {
  if (!work) return;
  // Woken under the lock: once it is released, the work may already have
  // run and let go of the last hold on this queue and its state.
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->items.push_back(std::move(work));
  startThreadLocked();
  state_->wake.notify_one();
}

void DispatchQueue::startThreadLocked() {
  State& s = *state_;
  if (s.hasThread) return;
  s.thread = std::thread(&DispatchQueue::loop, state_, label_);
  s.hasThread = true;
}

void DispatchQueue::sync(const Work& work) {
  if (!work) return;
  if (isCurrent()) {
    work();
    return;
  }
  std::mutex doneMutex;
  std::condition_variable doneCv;
  bool done = false;
  async([&] {
    work();
    std::lock_guard<std::mutex> lock(doneMutex);
    done = true;
    doneCv.notify_one();
  });
  std::unique_lock<std::mutex> lock(doneMutex);
  doneCv.wait(lock, [&] { return done; });
}

bool DispatchQueue::isCurrent() const { return tCurrentQueue == state_.get(); }

bool DispatchQueue::hasThread() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->hasThread;
}

bool DispatchQueue::waitUntilNoThread(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->threadEnded.wait_for(lock, timeout, [&] { return !state_->hasThread; });
}

size_t DispatchQueue::pending() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->items.size() + state_->running;
}

void DispatchQueue::loop(std::shared_ptr<State> s, std::string label) {
  pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
  tCurrentQueue = s.get();
  std::unique_lock<std::mutex> lock(s->mutex);
  // The queue has no thread from here on; the lock is given up.
  auto leave = [&] {
    s->hasThread = false;
    lock.unlock();
    s->threadEnded.notify_all();
    tCurrentQueue = nullptr;
  };
  for (;;) {
    if (!s->wake.wait_for(lock, s->idleTime, [&] { return s->stopping || !s->items.empty(); })) {
      // Nothing to do for the idle time: the next work starts another thread.
      std::thread self = std::move(s->thread);
      leave();
      depart(std::move(self));
      return;
    }
    if (s->items.empty()) {  // stopping, and everything queued has run
      s->finished = true;
      leave();
      return;
    }
    Work work = std::move(s->items.front());
    s->items.pop_front();
    ++s->running;
    lock.unlock();
    work();
    work = nullptr;  // may destroy the queue object; s stays
    lock.lock();
    --s->running;
  }
}

DispatchPool& DispatchPool::global() {
  // Never destroyed: work may still be given to it while the process ends.
  // Its threads are joined by stopGlobal().
  static DispatchPool* pool = new DispatchPool(4);
  return *pool;
}

DispatchPool::DispatchPool(size_t threads) : size_(threads ? threads : 1) {}

DispatchPool::~DispatchPool() { stop(); }

void DispatchPool::async(DispatchQueue::Work work) {
  if (!work) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(work));
    // While stopping, the ending threads run it before they end.
    if (!stopping_ && threads_.empty()) {
      for (size_t i = 0; i < size_; ++i) threads_.emplace_back([this] { loop(); });
    }
  }
  wake_.notify_one();
}

void DispatchPool::stop() {
  std::lock_guard<std::mutex> serial(stopMutex_);
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& t : threads) t.join();
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = false;
  // Work given after the last thread looked is started anew.
  if (!items_.empty()) {
    for (size_t i = 0; i < size_; ++i) threads_.emplace_back([this] { loop(); });
  }
}

size_t DispatchPool::threadCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_.size();
}

void DispatchPool::loop() {
  pthread_setname_np(pthread_self(), "dispatch-pool");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !items_.empty(); });
    if (items_.empty()) return;  // stopping, and everything queued has run
    DispatchQueue::Work work = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    work();
    work = nullptr;
    lock.lock();
  }
}
