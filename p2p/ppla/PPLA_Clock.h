// The time source of library A. Every time-out, sleep and interval of the
// library goes through it, so tests can drive time by hand (ManualClock)
// instead of sleeping.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ppla {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t nowMs() = 0;          // monotonic
  virtual uint32_t wallSeconds() = 0;   // for time stamps kept in records
  virtual void sleepMs(int ms) = 0;
  // 1 when fd is readable, 0 on time-out, -1 when the wait failed.
  virtual int waitReadable(int fd, int ms) = 0;
  // Ends every wait in progress early (used when a session is told to stop).
  virtual void wakeAll() {}
  // Waits on cv (lock held on entry and on return) for at most ms; a notify
  // may end it early. This base form sleeps the whole time with the lock
  // released, which is what a clock moved by hand needs.
  virtual void waitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int ms);
  // Joins a thread of the library; the joined thread may need time to move
  // before it sees its exit flag.
  virtual void joinThread(std::thread& t);
};

Clock& clock();
// nullptr restores the system clock. The clock must outlive every session using it.
void setClock(Clock* c);

class SystemClock final : public Clock {
 public:
  int64_t nowMs() override;
  uint32_t wallSeconds() override;
  void sleepMs(int ms) override;
  int waitReadable(int fd, int ms) override;
  void waitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int ms) override;
};

// Time moves only by advance(). Waiters block until their deadline is reached
// on this clock, their socket becomes readable, or wakeAll().
// Thread-safe; advance() is called by the test's thread.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(uint32_t wallBase = 1000000);
  ~ManualClock() override;
  int64_t nowMs() override;
  uint32_t wallSeconds() override;
  void sleepMs(int ms) override;
  int waitReadable(int fd, int ms) override;
  void wakeAll() override;
  // A join of a thread that waits on this clock counts as a wait of it: that
  // thread ends only once time moves or it sees its flag.
  void joinThread(std::thread& t) override;

  // Moves time on, then waits (at most about a real second) until every
  // thread is idle again as waitUntilIdle() means it, so each waiter has
  // finished the round the new time started.
  void advance(int ms);
  // Waits (real time, bounded) until n threads are blocked here; false on expiry.
  bool waitForWaiters(int n);
  // Waits (real time, bounded) until every live thread that has waited on
  // this clock is waiting again and none of their sockets has data, so moving
  // time cannot overtake work in progress; false on expiry. activity, when
  // given, receives a count that any wake or thread end moves on.
  bool waitUntilIdle(uint64_t* activity = nullptr);
  // Idle, and no thread has woken or ended since waitUntilIdle() gave this
  // activity count: a peer outside the clock that was waited for in between
  // sent nothing that anyone took in.
  bool stillIdle(uint64_t activity);
  // Counts the calling thread as one waitUntilIdle() waits for from now on,
  // before its first wait; a thread's first wait does the same.
  void takePart();

 private:
  struct Gen;
  struct Join {
    std::thread::id thread;
    bool over = false;  // the joined thread has left; its joiner is busy again
  };
  friend struct ClockParticipation;
  int wait(int fd, int ms);
  void join();
  void leave();
  bool waitersHaveData();
  // The caller, if it ever waited here itself: busy asking, not waiting.
  int selfCount() const;
  bool idle(int self);
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_ = 0;
  uint32_t wallBase_;
  std::shared_ptr<Gen> gen_;
  int waiting_ = 0;
  uint64_t genNumber_ = 0;
  int waitingInGen_ = 0;
  uint64_t activity_ = 0;
  uint64_t id_;
  std::vector<std::thread::id> members_;  // live threads that have waited here
  int joining_ = 0;  // of them, those joining a member
  std::vector<Join*> joins_;  // each on its joiner's stack
  std::vector<int> waiterFds_;
};

}  // namespace ppla
