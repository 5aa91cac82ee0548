/*
 * Forwards to POSIX threads, where the clock chosen in the condition's constructor and the one
 * read for a timed wait's deadline have to stay the same.
 */
#include "oscl/Mutex.h"

#include <time.h>

namespace oscl {

Mutex::Mutex() { pthread_mutex_init(&m_, nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(&m_); }
void Mutex::lock() { pthread_mutex_lock(&m_); }
void Mutex::unlock() { pthread_mutex_unlock(&m_); }

Condition::Condition() {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&c_, &attr);
  pthread_condattr_destroy(&attr);
}

Condition::~Condition() { pthread_cond_destroy(&c_); }

// Can return without a signal, as POSIX allows, so callers recheck their condition in a loop.
void Condition::wait(Mutex& mutex) { pthread_cond_wait(&c_, mutex.native()); }

int Condition::timedWait(Mutex& mutex, uint32_t ms) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // Starting at 0.5 s, a wait of 1700 ms gives 1 s and 1200000000 ns, carried to 2.2 s. Without
  // the carry the wait would fail at once as invalid.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return pthread_cond_timedwait(&c_, mutex.native(), &ts) == 0 ? 0 : -1;
}

void Condition::signal() { pthread_cond_signal(&c_); }
void Condition::broadcast() { pthread_cond_broadcast(&c_); }

}  // namespace oscl
