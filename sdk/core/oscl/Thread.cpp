/*
 * Runs an object's run() on a parked thread or on a thread of its own, chosen by stack size.
 * start() and stop() hold the same mutex and leave running_ set between them, even when run()
 * returns early, so a restart needs stop() first. The free functions wrap pthread calls for code
 * without a Thread object.
 */
#include "oscl/Thread.h"

#include <time.h>

#include <cerrno>

namespace oscl {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kInstrumented = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif
#else
constexpr bool kInstrumented = false;
#endif

}  // namespace

size_t threadStackBytes(size_t stackBytes) { return kInstrumented ? 4 * stackBytes : stackBytes; }

int Thread::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return -1;
  // Must come before the thread exists, or run() could see a keep-running flag still cleared and
  // leave at once.
  onStart();
  if (stackBytes_ == kControlThreadStack) {
    // The threads of a login: a parked one is handed the work.
    parked_ = ParkedThreads::shared().run([this] { run(); }, stackBytes_);
    if (!parked_) return -1;
    running_ = true;
    return 0;
  }
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return -1;
  pthread_attr_setstacksize(&attr, threadStackBytes(stackBytes_));
  const int created = pthread_create(&handle_, &attr, &Thread::threadEntry, this);
  pthread_attr_destroy(&attr);
  if (created != 0) {
    handle_ = pthread_t{};
    return -1;
  }
  running_ = true;
  return 0;
}

void Thread::stop() {
  // Held through the wait, so isRunning() and start() in other threads block until run() has
  // ended; run() itself must not call them.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!running_) return;
  onStop();
  if (parked_) {
    parked_->wait();
    parked_.reset();
  } else {
    pthread_join(handle_, nullptr);
    handle_ = pthread_t{};
  }
  running_ = false;
}

bool Thread::isRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void* Thread::threadEntry(void* object) {
  static_cast<Thread*>(object)->run();
  return nullptr;
}

int startDetachedThread(void* (*fn)(void*), void* arg) {
  pthread_t t;
  if (pthread_create(&t, nullptr, fn, arg) != 0) return -1;
  pthread_detach(t);
  return 0;
}

pthread_t startJoinableThread(void* (*fn)(void*), void* arg) {
  pthread_t t;
  if (pthread_create(&t, nullptr, fn, arg) != 0) return pthread_t{};
  return t;
}

void joinThread(pthread_t handle) {
  if (handle != pthread_t{}) pthread_join(handle, nullptr);
}

void sleepMs(uint32_t ms) {
  // 1500 ms become 1 s and 500000000 ns, keeping the nanoseconds below one second as nanosleep
  // requires.
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the remaining time back to ts, so a signal does not lengthen the sleep by a
  // full period.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace oscl
