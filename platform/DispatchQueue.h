// Serial work queues: one FIFO per queue and at most one thread running
// it, and a small shared pool for work that may run anywhere.
//
// Thread use: async() and sync() from any thread. A queue's thread starts
// with its first work and ends once the queue has had nothing to do for its
// idle time; the next work starts another, so work still runs one item at a
// time in the order given. A thousand devices that never log in then hold
// no thread each. The queue owns its running thread; the destructor runs
// what is queued, then joins it. A thread that ended for idleness is handed
// to the process's list of departed threads, and joined by the next queue
// thread that ends, by joinOrphans() or at the process's exit (one whose
// idle time ends later than that is let go as it returns). A queue
// destroyed by its own work item cannot join itself: its thread drains and
// ends on its own; it is joined by the next such queue once it has
// finished, by joinOrphans() (the program's exit) or, if finished by then,
// at the process's exit (a thread still running then is let go).
#pragma once

#include <chrono>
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

  // Long enough that a burst of requests from the windows keeps one
  // thread, short against the connection timer's 15 s, so that a device
  // that cannot be reached holds no thread between its tries.
  static constexpr std::chrono::milliseconds kIdleTime{5000};

  explicit DispatchQueue(std::string label, std::chrono::milliseconds idleTime = kIdleTime);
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
  // True while a thread runs the queue (it ended after its idle time or
  // has not started yet otherwise).
  bool hasThread() const;
  // Waits until the queue has no thread, at most timeout; true when it has
  // none (tests).
  bool waitUntilNoThread(std::chrono::milliseconds timeout) const;
  // Joins the threads of queues that their own work destroyed and those
  // that ended for idleness; returns how many of the former. Not from a
  // queue's work.
  static size_t joinOrphans();

 private:
  // Shared with the thread, so that the last work item may destroy the
  // queue that runs it: the thread then finishes on its own copy.
  struct State {
    explicit State(std::chrono::milliseconds idle) : idleTime(idle) {}
    const std::chrono::milliseconds idleTime;
    mutable std::mutex mutex;
    std::condition_variable wake;
    mutable std::condition_variable threadEnded;  // a thread left for idleness
    std::deque<Work> items;
    size_t running = 0;
    bool stopping = false;
    bool finished = false;   // the thread left its loop for the stop: a join is its return
    bool hasThread = false;  // a thread runs the loop (or drains it for the stop)
    std::thread thread;      // its handle until the destructor or its idle end takes it
  };
  static void loop(std::shared_ptr<State> state, std::string label);
  // With the state's lock held: starts a thread unless one runs.
  void startThreadLocked();
  static void adoptOrphan(std::shared_ptr<State> state, std::thread thread);
  static void reapOrphans(bool all);
  // Hands a thread that left its loop for idleness to the departed list and
  // joins those that were there before it.
  static void depart(std::thread self);
  static void joinDeparted();

  const std::string label_;
  std::shared_ptr<State> state_;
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
