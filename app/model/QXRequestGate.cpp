/*
 * Counts the runs in progress under one mutex so that close() can wait for zero.
 */
#include "QXRequestGate.h"

bool QXRequestGate::enter() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  ++running_;
  return true;
}

void QXRequestGate::leave() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
  }
  left_.notify_all();
}

void QXRequestGate::close() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Set before the wait, which releases the mutex, so no new run enters meanwhile.
  closed_ = true;
  left_.wait(lock, [this] { return running_ == 0; });
}

bool QXRequestGate::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}
