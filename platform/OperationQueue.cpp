/*
 * Passes operations from the adding threads to one worker through a deque. One condition variable
 * serves both the worker, which waits for work or a stop, and callers waiting for the queue to
 * empty, so changes notify all. Operations are run, cancelled and destroyed with the lock
 * released.
 */
#include "OperationQueue.h"

// Started in the body, when the members run() uses are constructed.
OperationQueue::OperationQueue() { worker_ = std::thread([this] { run(); }); }

OperationQueue::~OperationQueue() { stop(); }

bool OperationQueue::addOperation(std::unique_ptr<Operation> operation) {
  if (!operation) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  waiting_.push_back(std::move(operation));
  changed_.notify_all();
  return true;
}

void OperationQueue::cancelAllOperations() {
  std::deque<std::unique_ptr<Operation>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(waiting_);
    changed_.notify_all();
  }
  // Told and destroyed outside the lock: that is the operations' own code.
  for (auto& op : dropped) op->cancel();
}

size_t OperationQueue::operationCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size() + (running_ ? 1u : 0u);
}

void OperationQueue::waitUntilAllOperationsAreFinished() const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return waiting_.empty() && !running_; });
}

void OperationQueue::stop() {
  std::deque<std::unique_ptr<Operation>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    dropped.swap(waiting_);
    changed_.notify_all();
  }
  for (auto& op : dropped) op->cancel();
  dropped.clear();
  // A second stop, such as the destructor's after an explicit one, finds nothing to join.
  if (worker_.joinable()) worker_.join();
}

void OperationQueue::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping with nothing left
    std::unique_ptr<Operation> op = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = true;
    lock.unlock();
    if (!op->isCancelled()) op->main();
    // Destroyed before running_ is cleared, so waitUntilAllOperationsAreFinished() does not return
    // while an operation's destructor still runs.
    op.reset();
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}
