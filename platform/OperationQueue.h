#pragma once
// A queue that runs operations one at a time, in the order they were added,
// on a worker thread of its own.
//
// Threads: any thread may add, cancel and wait. The worker is started by the
// constructor and joined by `stop` or the destructor, neither of which may
// run inside one of the queue's own operations.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class Operation {
 public:
  virtual ~Operation() = default;
  // The work; an operation that was cancelled before it ran is not started.
  virtual void main() = 0;
  // Asks the operation not to run; it may already be running.
  virtual void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

class OperationQueue {
 public:
  OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;
  ~OperationQueue();

  // False (and the operation dropped) once the queue has stopped.
  bool addOperation(std::unique_ptr<Operation> operation);
  // Cancels every operation still waiting and drops them; the running one
  // runs to its end.
  void cancelAllOperations();
  // Operations waiting or running.
  size_t operationCount() const;
  void waitUntilAllOperationsAreFinished() const;
  // Cancels what waits, waits for the running operation and joins the
  // worker; later adds are refused.
  void stop();

 private:
  void run();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<std::unique_ptr<Operation>> waiting_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread worker_;
};
