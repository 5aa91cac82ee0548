/*
 * Supplies two time sources, one on the steady clock and one that a test moves by hand. In both, a
 * sleeper remembers the generation number and wakes when it changes, when its interrupt flag is
 * set or when its deadline comes. ManualClock also counts the threads awake and keeps the
 * deadlines of those asleep, and advanceUs() uses both to tell when the woken threads have come to
 * rest.
 */
#include "Clock.h"

#include <chrono>

namespace pplb {

uint64_t SystemClock::nowUs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::sleepUntil(uint64_t deadlineUs, const std::atomic<bool>* interrupt) {
  std::unique_lock lock(mutex_);
  // Taken under the lock, so a wakeAll() after this point changes the number and ends this sleep
  // even if it comes before the wait begins.
  uint64_t gen = generation_;
  auto deadline = std::chrono::steady_clock::time_point(std::chrono::microseconds(deadlineUs));
  cv_.wait_until(lock, deadline, [&] { return generation_ != gen || (interrupt && interrupt->load()); });
}

void SystemClock::wakeAll() {
  {
    std::lock_guard lock(mutex_);
    // Changed under the lock: otherwise a sleeper could test the old number and then miss the
    // notification.
    ++generation_;
  }
  cv_.notify_all();
}

uint64_t ManualClock::nowUs() {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::enter() {
  std::lock_guard lock(mutex_);
  ++busy_;
}

void ManualClock::leave() {
  {
    std::lock_guard lock(mutex_);
    --busy_;
  }
  cv_.notify_all();
}

void ManualClock::sleepUntil(uint64_t deadlineUs, const std::atomic<bool>* interrupt) {
  std::unique_lock lock(mutex_);
  if (interrupt && interrupt->load()) return;
  uint64_t gen = generation_;
  auto it = sleepers_.emplace(deadlineUs, 0);
  // A sleeping thread does not count as busy. The notification lets advanceUs() and
  // waitForSleepers() look at the counts again.
  --busy_;
  cv_.notify_all();
  cv_.wait(lock, [&] { return now_ >= deadlineUs || generation_ != gen || (interrupt && interrupt->load()); });
  // Erasing by iterator removes this thread's entry alone, even when others sleep to the same
  // deadline.
  sleepers_.erase(it);
  ++busy_;
}

void ManualClock::wakeAll() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  cv_.notify_all();
}

bool ManualClock::settled() const {
  // A deadline at or before now_ belongs to a thread that is due but has not run yet, so time has
  // not settled.
  return busy_ <= 0 && (sleepers_.empty() || sleepers_.begin()->first > now_);
}

void ManualClock::advanceUs(uint64_t us) {
  std::unique_lock lock(mutex_);
  now_ += us;
  cv_.notify_all();
  // Bounded in real time so a thread stuck elsewhere fails the test instead
  // of hanging it.
  cv_.wait_for(lock, std::chrono::seconds(10), [&] { return settled(); });
}

void ManualClock::advanceMs(uint64_t ms, int sleepers) {
  advanceUs(ms * 1000);
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, std::chrono::seconds(10), [&] {
    return int(sleepers_.size()) >= sleepers && sleepers_.begin()->first > now_;
  });
}

bool ManualClock::waitForSleepers(int n) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return int(sleepers_.size()) >= n && busy_ <= 0; });
}

}  // namespace pplb
