// The time source of library B. Every time-out and interval of the library is
// measured on a Clock, so tests can drive them with ManualClock instead of
// waiting in real time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace pplb {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds on a monotonic scale.
  virtual uint64_t nowUs() = 0;
  // Returns when nowUs() >= deadline, early after wakeAll(), or at once when
  // `interrupt` is set (checked under the clock's lock, so a flag set before
  // the wakeAll() that follows it is never missed).
  virtual void sleepUntil(uint64_t deadlineUs, const std::atomic<bool>* interrupt) = 0;
  void sleepUntil(uint64_t deadlineUs) { sleepUntil(deadlineUs, nullptr); }
  // Ends every sleep at once (used when threads are asked to stop).
  virtual void wakeAll() = 0;
  // A thread that waits on the clock holds a Participant while it runs, so a
  // manual clock knows when the threads it woke have settled again.
  virtual void enter() {}
  virtual void leave() {}

  uint64_t nowMs() { return nowUs() / 1000; }
  void sleepForMs(uint64_t ms, const std::atomic<bool>* interrupt = nullptr) {
    sleepUntil(nowUs() + ms * 1000, interrupt);
  }
};

class Participant {
 public:
  explicit Participant(Clock& c) : clock_(c) { clock_.enter(); }
  ~Participant() { clock_.leave(); }
  Participant(const Participant&) = delete;
  Participant& operator=(const Participant&) = delete;

 private:
  Clock& clock_;
};

// Real time (steady clock).
class SystemClock : public Clock {
 public:
  uint64_t nowUs() override;
  void sleepUntil(uint64_t deadlineUs, const std::atomic<bool>* interrupt) override;
  using Clock::sleepUntil;
  void wakeAll() override;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t generation_ = 0;
};

// Time that moves only when the test calls advance(). advance() returns once
// every participant it woke is asleep again or has left.
class ManualClock : public Clock {
 public:
  uint64_t nowUs() override;
  void sleepUntil(uint64_t deadlineUs, const std::atomic<bool>* interrupt) override;
  using Clock::sleepUntil;
  void wakeAll() override;
  void enter() override;
  void leave() override;

  void advanceMs(uint64_t ms) { advanceUs(ms * 1000); }
  // Advances, then also waits until at least `sleepers` threads sleep with
  // deadlines ahead of the new time: for tests that know which threads
  // keep time (the engine's tick and periodic threads, say).
  void advanceMs(uint64_t ms, int sleepers);
  void advanceUs(uint64_t us);
  // Waits (in real time, bounded) until at least n threads sleep on the clock.
  bool waitForSleepers(int n);
  int sleeping() {
    std::lock_guard lock(mutex_);
    return busy_ <= 0 ? int(sleepers_.size()) : 0;
  }

 private:
  bool settled() const;
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t now_ = 1000000;  // not 0, so "never" stays distinguishable
  uint64_t generation_ = 0;
  int busy_ = 0;  // participants awake
  std::multimap<uint64_t, int> sleepers_;
};

}  // namespace pplb
