// Thread base of every long-running SDK object, and a few plain thread helpers.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "oscl/ParkedThreads.h"

namespace oscl {

// Stack sizes of SDK threads. Every connected device starts three threads
// at each login and ends them at each loss; with the system's 8 MiB stacks
// the C library's cache of free stacks holds only a handful, so a reconnect
// of many devices maps and unmaps stacks under one process-wide lock. The
// control threads' deepest path is the XML parser, whose nesting is bounded;
// a media thread decodes inside libraries and gets more room.
constexpr size_t kControlThreadStack = 256 * 1024;
constexpr size_t kMediaThreadStack = 1024 * 1024;

// The stack a thread asking for stackBytes is given: sanitizers enlarge
// every frame, so their builds give four times the room.
size_t threadStackBytes(size_t stackBytes);

class Thread {
 public:
  explicit Thread(size_t stackBytes = kControlThreadStack) : stackBytes_(stackBytes) {}
  // Does not stop a running thread: the owner calls stop() first.
  virtual ~Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // 0, or -1 when a thread already runs or cannot be created.
  int start();
  // Waits for run() to return after onStop(); nothing when none runs.
  // Must not be called from the thread itself. A control thread goes back
  // to the park for the next start; any other is joined.
  void stop();
  bool isRunning() const;

 protected:
  virtual void run() = 0;
  // Called by start() before the thread exists; subclasses set their keep-running flag here.
  virtual void onStart() {}
  // Called by stop() before the join; subclasses clear their keep-running flag here.
  virtual void onStop() {}

 private:
  static void* threadEntry(void* object);

  const size_t stackBytes_;
  mutable std::mutex mutex_;
  pthread_t handle_{};
  std::shared_ptr<ParkedThreads::Job> parked_;  // the run() a parked thread took
  bool running_ = false;
};

// Starts a detached thread on fn(arg): 0 / -1.
int startDetachedThread(void* (*fn)(void*), void* arg);
// Starts a joinable thread on fn(arg): its handle, or 0 on failure.
pthread_t startJoinableThread(void* (*fn)(void*), void* arg);
// Joins handle when it is not 0.
void joinThread(pthread_t handle);
void sleepMs(uint32_t ms);

}  // namespace oscl
