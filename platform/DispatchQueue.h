// Serial work queues: one thread and one FIFO per queue, and a small shared
// pool for work that may run anywhere.
//
// Thread use: async() and sync() from any thread. The queue's own thread is
// owned by the queue; the destructor runs what is queued, then joins it. A
// queue destroyed by its own work item cannot join itself: its thread
// drains and ends on its own; it is joined by the next such queue once it
// has finished, by joinOrphans() (the program's exit) or, if finished by
// then, at the process's exit (a thread still running then is let go).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DispatchQueue {
 public:
  using Work = std::function<void()>;

  explicit DispatchQueue(std::string label);
  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  const std::string& label() const { return label_; }

  // Runs work after everything queued before it.
  void async(Work work);
  // Queues work and waits until it ran. Called on the queue itself it runs
  // the work at once instead of waiting for itself.
  void sync(const Work& work);
  // True on the queue's own thread.
  bool isCurrent() const;
  // Work queued and not yet finished (the running item included).
  size_t pending() const;
  // Joins the threads of queues that their own work destroyed; returns how
  // many. Not from a queue's work.
  static size_t joinOrphans();

 private:
  // Shared with the thread, so that the last work item may destroy the
  // queue that runs it: the thread then finishes on its own copy.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Work> items;
    size_t running = 0;
    bool stopping = false;
    bool finished = false;  // the thread left its loop: a join is its return
  };
  static void loop(std::shared_ptr<State> state, std::string label);
  static void adoptOrphan(std::shared_ptr<State> state, std::thread thread);
  static void reapOrphans(bool all);

  const std::string label_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// The process-wide pool for work of no particular queue (searches, watches).
//
// Thread use: async() from any thread. The pool owns its threads: they start
// with the first work, and stop() (or the destructor) runs everything
// queued, including work that queued work adds, then joins them. Work given
// after that starts them again. The program's exit stops the global pool
// (stopGlobal) after the windows are gone and before the device model.
class DispatchPool {
 public:
  static DispatchPool& global();
  static void stopGlobal() { global().stop(); }

  explicit DispatchPool(size_t threads);
  ~DispatchPool();
  DispatchPool(const DispatchPool&) = delete;
  DispatchPool& operator=(const DispatchPool&) = delete;

  void async(DispatchQueue::Work work);
  // Returns when everything queued has run and every thread has ended. Not
  // from work running on the pool.
  void stop();
  // Threads running now (tests).
  size_t threadCount() const;

 private:
  void loop();

  const size_t size_;
  std::mutex stopMutex_;  // one stop at a time; taken before mutex_
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<DispatchQueue::Work> items_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
