#include "PPLA_Clock.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <thread>

namespace ppla {
namespace {

SystemClock gSystemClock;
std::atomic<Clock*> gClock{nullptr};

int pollFor(pollfd* fds, nfds_t n, int ms) {
  for (;;) {
    const int r = poll(fds, n, ms);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

Clock& clock() {
  Clock* c = gClock.load();
  return c ? *c : gSystemClock;
}

void setClock(Clock* c) { gClock = c; }

int64_t SystemClock::nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t SystemClock::wallSeconds() { return uint32_t(time(nullptr)); }

void SystemClock::sleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Clock::joinThread(std::thread& t) { t.join(); }

void Clock::waitOn(std::condition_variable&, std::unique_lock<std::mutex>& lock, int ms) {
  lock.unlock();
  sleepMs(ms);
  lock.lock();
}

void SystemClock::waitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int ms) {
  if (ms > 0) cv.wait_for(lock, std::chrono::milliseconds(ms));
}

int SystemClock::waitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  const int r = pollFor(&p, 1, ms < 0 ? 0 : ms);
  if (r < 0) return -1;
  if (r == 0) return 0;
  return (p.revents & (POLLIN | POLLERR)) ? 1 : (p.revents & POLLNVAL ? -1 : 1);
}

// One generation of waiters: its pipe's write end is closed when the
// generation ends, which wakes every poll on the read end at once.
struct ManualClock::Gen {
  int rd = -1, wr = -1;
  uint64_t number = 0;
  Gen() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      rd = fds[0];
      wr = fds[1];
    }
  }
  void end() {
    if (wr >= 0) close(wr);
    wr = -1;
  }
  ~Gen() {
    end();
    if (rd >= 0) close(rd);
  }
};

namespace {

// The manual clocks alive, by id: a thread that ends after its clock must not
// touch it, and a later clock may take the same address.
std::mutex gClocksMutex;
std::map<uint64_t, ManualClock*> gClocks;
uint64_t gNextClockId = 1;

}  // namespace

// The manual clock a thread last waited on, left when the thread ends.
struct ClockParticipation {
  uint64_t clockId = 0;
  ~ClockParticipation() { leaveCurrent(); }
  void leaveCurrent() {
    if (clockId == 0) return;
    std::lock_guard<std::mutex> lock(gClocksMutex);
    const auto it = gClocks.find(clockId);
    if (it != gClocks.end()) it->second->leave();
    clockId = 0;
  }
};

namespace {
thread_local ClockParticipation tParticipation;
}  // namespace

ManualClock::ManualClock(uint32_t wallBase) : wallBase_(wallBase), gen_(std::make_shared<Gen>()) {
  std::lock_guard<std::mutex> lock(gClocksMutex);
  id_ = gNextClockId++;
  gClocks[id_] = this;
}

ManualClock::~ManualClock() {
  std::lock_guard<std::mutex> lock(gClocksMutex);
  gClocks.erase(id_);
}

void ManualClock::join() {
  std::lock_guard<std::mutex> lock(mutex_);
  members_.push_back(std::this_thread::get_id());
  changed_.notify_all();
}

void ManualClock::leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++activity_;
  members_.erase(std::find(members_.begin(), members_.end(), std::this_thread::get_id()));
  // Whoever joins this thread is about to run again: from here on it is busy,
  // not waiting, though join() has not returned yet.
  for (Join* join : joins_) {
    if (join->thread == std::this_thread::get_id() && !join->over) {
      join->over = true;
      --joining_;
    }
  }
  changed_.notify_all();
}

int64_t ManualClock::nowMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

uint32_t ManualClock::wallSeconds() {
  std::lock_guard<std::mutex> lock(mutex_);
  return wallBase_ + uint32_t(now_ / 1000);
}

void ManualClock::sleepMs(int ms) { wait(-1, ms); }

int ManualClock::waitReadable(int fd, int ms) { return wait(fd, ms); }

void ManualClock::takePart() {
  if (tParticipation.clockId == id_) return;
  tParticipation.leaveCurrent();
  join();
  tParticipation.clockId = id_;
}

int ManualClock::wait(int fd, int ms) {
  takePart();
  std::unique_lock<std::mutex> lock(mutex_);
  const int64_t deadline = now_ + (ms < 0 ? 0 : ms);
  if (fd >= 0) {
    // Data already waiting is taken at once, whatever the time.
    pollfd p{fd, POLLIN, 0};
    if (pollFor(&p, 1, 0) > 0) return 1;
  }
  while (now_ < deadline) {
    std::shared_ptr<Gen> gen = gen_;
    ++waiting_;
    ++waitingInGen_;
    if (fd >= 0) waiterFds_.push_back(fd);
    changed_.notify_all();
    lock.unlock();
    pollfd p[2] = {{gen->rd, POLLIN, 0}, {fd, POLLIN, 0}};
    const int r = pollFor(p, fd >= 0 ? 2 : 1, -1);
    lock.lock();
    ++activity_;
    --waiting_;
    if (gen == gen_) --waitingInGen_;
    if (fd >= 0) waiterFds_.erase(std::find(waiterFds_.begin(), waiterFds_.end(), fd));
    changed_.notify_all();
    if (r < 0) return -1;
    if (fd >= 0 && (p[1].revents & (POLLIN | POLLERR))) return 1;
    if (fd >= 0 && (p[1].revents & POLLNVAL)) return -1;
    if (gen->number == UINT64_MAX) return 0;  // woken: the caller looks at its flags
  }
  return 0;
}

void ManualClock::joinThread(std::thread& t) {
  takePart();
  Join join;
  join.thread = t.get_id();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a thread still waiting on this clock needs time to move to end; a
    // join of any other returns by itself, and its joiner counts as busy.
    join.over = std::find(members_.begin(), members_.end(), join.thread) == members_.end();
    if (!join.over) ++joining_;
    joins_.push_back(&join);
    changed_.notify_all();
  }
  t.join();
  std::lock_guard<std::mutex> lock(mutex_);
  ++activity_;
  if (!join.over) --joining_;
  joins_.erase(std::find(joins_.begin(), joins_.end(), &join));
  changed_.notify_all();
}

void ManualClock::wakeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  gen_->number = UINT64_MAX;
  gen_->end();
  gen_ = std::make_shared<Gen>();
  gen_->number = ++genNumber_;
  waitingInGen_ = 0;
}

void ManualClock::advance(int ms) {
  const int self = selfCount();
  std::unique_lock<std::mutex> lock(mutex_);
  now_ += ms;
  gen_->end();
  gen_ = std::make_shared<Gen>();
  gen_->number = ++genNumber_;
  waitingInGen_ = 0;
  changed_.wait_for(lock, std::chrono::seconds(1), [&] { return idle(self); });
}

bool ManualClock::waitersHaveData() {
  std::vector<pollfd> fds;
  for (int fd : waiterFds_) fds.push_back({fd, POLLIN, 0});
  return !fds.empty() && pollFor(fds.data(), fds.size(), 0) > 0;
}

int ManualClock::selfCount() const { return tParticipation.clockId == id_ ? 1 : 0; }

bool ManualClock::idle(int self) {
  // Only waits begun since time last moved count: a thread the last step woke
  // is still counted in waiting_ until it has run.
  return size_t(waitingInGen_ + joining_ + self) == members_.size() && !waitersHaveData();
}

bool ManualClock::waitUntilIdle(uint64_t* activity) {
  const int self = selfCount();
  std::unique_lock<std::mutex> lock(mutex_);
  const bool ok = changed_.wait_for(lock, std::chrono::seconds(5), [&] { return idle(self); });
  if (activity) *activity = activity_;
  return ok;
}

bool ManualClock::stillIdle(uint64_t activity) {
  const int self = selfCount();
  std::lock_guard<std::mutex> lock(mutex_);
  return activity_ == activity && idle(self);
}

bool ManualClock::waitForWaiters(int n) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return waiting_ >= n; });
}

}  // namespace ppla
