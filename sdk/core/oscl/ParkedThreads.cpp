#include "oscl/ParkedThreads.h"

#include <algorithm>
#include <cstdlib>

#include "oscl/Thread.h"

namespace oscl {

void ParkedThreads::Job::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  ended_.wait(lock, [this] { return done_; });
}

void ParkedThreads::Job::finish() {
  // Signalled under the lock: the waiter may free the job as soon as it sees done_.
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  ended_.notify_all();
}

ParkedThreads& ParkedThreads::shared() {
  // Lives to the end of the process: objects destroyed at exit may still
  // stop their threads through it.
  static ParkedThreads* park = [] {
    auto* p = new ParkedThreads;
    std::atexit([] { shared().stopAtExit(); });
    pthread_atfork([] { shared().mutex_.lock(); }, [] { shared().mutex_.unlock(); }, [] { shared().forked(); });
    return p;
  }();
  return *park;
}

std::shared_ptr<ParkedThreads::Job> ParkedThreads::run(std::function<void()> work, size_t stackBytes) {
  auto job = std::make_shared<Job>();
  std::vector<Worker*> departed;
  Worker* parked = nullptr;
  Worker* fresh = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    departed = takeDepartedLocked();
    if (!idle_.empty() && !stopping_) {
      parked = idle_.back();
      idle_.pop_back();
    } else {
      workers_.push_back(std::make_unique<Worker>());
      fresh = workers_.back().get();
      fresh->work = std::move(work);
      fresh->job = job;
    }
  }
  if (parked != nullptr) {
    {
      std::lock_guard<std::mutex> lock(parked->mutex);
      parked->work = std::move(work);
      parked->job = job;
    }
    parked->wake.notify_one();
  }
  join(departed);
  if (fresh == nullptr) return job;

  // Made outside the lock: this is the slow part the park saves.
  pthread_attr_t attr;
  pthread_t handle{};
  bool made = pthread_attr_init(&attr) == 0;
  if (made) {
    pthread_attr_setstacksize(&attr, threadStackBytes(stackBytes));
    made = pthread_create(&handle, &attr, &ParkedThreads::entry, fresh) == 0;
    pthread_attr_destroy(&attr);
  }
  std::unique_ptr<Worker> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (made) {
      fresh->handle = handle;
      fresh->joinable = true;
      return job;
    }
    auto it = std::find_if(workers_.begin(), workers_.end(), [&](const auto& p) { return p.get() == fresh; });
    gone = std::move(*it);
    workers_.erase(it);
  }
  return nullptr;
}

size_t ParkedThreads::idleCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_.size();
}

size_t ParkedThreads::threadCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return workers_.size();
}

void* ParkedThreads::entry(void* worker) {
  shared().loop(static_cast<Worker*>(worker));
  return nullptr;
}

void ParkedThreads::loop(Worker* w) {
  for (;;) {
    std::function<void()> work;
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(w->mutex);
      w->wake.wait(lock, [&] { return w->work != nullptr || w->stop; });
      if (w->work == nullptr) break;
      work = std::move(w->work);
      w->work = nullptr;
      job = std::move(w->job);
    }
    work();
    // What the work captured goes before its owner hears of the end.
    work = nullptr;
    pthread_setname_np(pthread_self(), "qx-parked");
    job->finish();
    job.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      // The exit has joined the others already: nobody will join this one.
      pthread_detach(pthread_self());
      return;
    }
    // One whose handle is not recorded yet cannot be joined: it stays.
    if (idle_.size() >= kMaxIdle && w->joinable) {
      departed_.push_back(w);
      return;
    }
    idle_.push_back(w);
  }
  // Woken to stop at the exit.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!w->joinable) pthread_detach(pthread_self());  // its creator never recorded it: nobody can join it
}

std::vector<ParkedThreads::Worker*> ParkedThreads::takeDepartedLocked() {
  std::vector<Worker*> out;
  out.swap(departed_);
  return out;
}

void ParkedThreads::join(const std::vector<Worker*>& departed) {
  if (departed.empty()) return;
  std::vector<pthread_t> handles;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Worker* w : departed)
      if (w->joinable) handles.push_back(w->handle);
  }
  for (pthread_t h : handles) pthread_join(h, nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  for (Worker* w : departed)
    workers_.erase(std::remove_if(workers_.begin(), workers_.end(), [&](const auto& p) { return p.get() == w; }),
                   workers_.end());
}

void ParkedThreads::stopAtExit() {
  std::vector<Worker*> ending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    ending = takeDepartedLocked();
    for (Worker* w : idle_) {
      {
        std::lock_guard<std::mutex> own(w->mutex);
        w->stop = true;
      }
      w->wake.notify_one();
      ending.push_back(w);
    }
    idle_.clear();
  }
  join(ending);
}

void ParkedThreads::forked() {
  // Only the forking thread lives on in the child: none of the parked ones
  // does, and their waits must not be torn down (that would block on them).
  for (auto& w : workers_) (void)w.release();
  workers_.clear();
  idle_.clear();
  departed_.clear();
  mutex_.unlock();
}

}  // namespace oscl
