// Idle SDK control threads kept for the next start. Every login starts
// three of them and every loss ends them; creating a thread takes the C
// library's process-wide locks (its stack cache, the thread-local setup),
// so a reconnect of many devices queued there for milliseconds each. A
// parked thread is handed its next work instead.
//
// Threads: run() from any thread. The park owns every thread it starts:
// an idle one waits for work; one whose work ends while the park is full
// leaves, and the next run() joins it. At the process's exit the idle and
// the departed ones are joined; one still running work then is let go
// (its owner never stopped it), as an unjoined thread was before. A forked
// child starts with an empty park: the parent's threads are not in it.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace oscl {

class ParkedThreads {
 public:
  // How many idle threads are kept; more leave once their work ends.
  static constexpr size_t kMaxIdle = 256;

  // The end of one piece of work: wait() returns once it has returned and
  // let go of everything it captured. The thread may then take other work.
  class Job {
   public:
    void wait();

   private:
    friend class ParkedThreads;
    void finish();
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
  };

  // The park of this process; it lives to the end of the process.
  static ParkedThreads& shared();

  // Runs work on an idle thread, or on a new one of stackBytes (the control
  // threads' size); null when no thread could be made. The park is shared
  // by one stack size only: the first caller's.
  std::shared_ptr<Job> run(std::function<void()> work, size_t stackBytes);

  // Threads waiting for work now (tests).
  size_t idleCount();
  // Threads of the park alive now, idle or running work (tests that count
  // the process's threads).
  size_t threadCount();

 private:
  // One thread. Its work is handed over under its own lock, so that a
  // start waits for no other device's.
  struct Worker {
    pthread_t handle{};
    bool joinable = false;  // handle recorded (under the park's lock)
    std::mutex mutex;       // work, job, stop
    std::condition_variable wake;
    std::function<void()> work;
    std::shared_ptr<Job> job;
    bool stop = false;
  };

  ParkedThreads() = default;
  static void* entry(void* worker);
  void loop(Worker* w);
  // Takes the workers that left the park, to be joined outside the lock.
  std::vector<Worker*> takeDepartedLocked();
  void join(const std::vector<Worker*>& departed);
  void stopAtExit();
  void forked();

  std::mutex mutex_;  // the lists and stopping_; taken before a worker's own
  std::vector<std::unique_ptr<Worker>> workers_;  // every thread started and not yet joined
  std::vector<Worker*> idle_;
  std::vector<Worker*> departed_;  // left their loop, to be joined
  bool stopping_ = false;
};

}  // namespace oscl
