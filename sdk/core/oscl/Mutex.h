// Mutex, condition and scoped lock over POSIX threads. The condition waits on
// the monotonic clock so a wall-clock change cannot stretch a timed wait.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace oscl {

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void unlock();
  pthread_mutex_t* native() { return &m_; }

 private:
  pthread_mutex_t m_;
};

class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  // The caller holds mutex.
  void wait(Mutex& mutex);
  // 0 when signalled, -1 on time-out or error.
  int timedWait(Mutex& mutex, uint32_t ms);
  void signal();
  void broadcast();

 private:
  pthread_cond_t c_;
};

// Locks on construction when the mutex is not null, unlocks on destruction.
class ScopedLock {
 public:
  explicit ScopedLock(Mutex* mutex) : m_(mutex) {
    if (m_) m_->lock();
  }
  ~ScopedLock() {
    if (m_) m_->unlock();
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Mutex* m_;
};

}  // namespace oscl
