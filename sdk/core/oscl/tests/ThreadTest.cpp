#include "oscl/Mutex.h"
#include "oscl/Thread.h"
#include "oscl/ThreadSpecific.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Records the hook order and loops until stopped, like every SDK worker.
class Worker : public oscl::Thread {
 public:
  std::atomic<bool> keepRunning{false};
  std::atomic<int> runs{0}, starts{0}, stops{0};
  std::atomic<bool> flagSetBeforeRun{false};

 protected:
  void onStart() override {
    ++starts;
    keepRunning = true;
  }
  void onStop() override {
    ++stops;
    keepRunning = false;
  }
  void run() override {
    flagSetBeforeRun = keepRunning.load();
    ++runs;
    while (keepRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST(OsclThread, SecondStartIsRefusedAndFirstKeepsRunning) {
  Worker w;
  ASSERT_EQ(w.start(), 0);
  EXPECT_EQ(w.start(), -1);
  EXPECT_TRUE(w.isRunning());
  EXPECT_EQ(w.starts.load(), 1);
  while (w.runs.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  w.stop();
  EXPECT_FALSE(w.isRunning());
  EXPECT_EQ(w.runs.load(), 1);
  EXPECT_TRUE(w.flagSetBeforeRun.load());
  EXPECT_EQ(w.stops.load(), 1);
}

TEST(OsclThread, StopWithoutThreadDoesNotCallOnStop) {
  Worker w;
  w.stop();
  EXPECT_EQ(w.stops.load(), 0);
  ASSERT_EQ(w.start(), 0);
  w.stop();
  w.stop();
  EXPECT_EQ(w.stops.load(), 1);
  // A stopped thread can be started again.
  ASSERT_EQ(w.start(), 0);
  w.stop();
  EXPECT_EQ(w.runs.load(), 2);
}

// Notes the kernel thread it ran on, and holds a reference its run drops
// only as the thread finishes.
class TidWorker : public Worker {
 public:
  std::atomic<long> tid{0};
  std::atomic<bool> ended{false};

 protected:
  void run() override {
    tid = long(syscall(SYS_gettid));
    Worker::run();
    ended = true;
  }
};

std::vector<std::unique_ptr<TidWorker>> startWorkers(size_t n) {
  std::vector<std::unique_ptr<TidWorker>> ws;
  for (size_t i = 0; i < n; ++i) {
    ws.push_back(std::make_unique<TidWorker>());
    EXPECT_EQ(ws.back()->start(), 0);
  }
  for (auto& w : ws)
    while (w->tid.load() == 0) std::this_thread::yield();
  return ws;
}

// A stopped worker's thread parks itself just after its run returned.
bool waitForIdle(size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (oscl::ParkedThreads::shared().idleCount() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

std::set<long> stopAll(std::vector<std::unique_ptr<TidWorker>>& ws) {
  std::set<long> tids;
  for (auto& w : ws) {
    w->stop();
    // stop returns only once run has returned.
    EXPECT_TRUE(w->ended.load());
    tids.insert(w->tid.load());
  }
  return tids;
}

// A reconnect of many devices stops and starts their control threads
// together: the second round runs on the threads the first one left, and
// each worker still has a thread of its own.
TEST(OsclThread, ControlThreadsAreReusedAfterStop) {
  constexpr size_t kWorkers = 32;
  const size_t before = oscl::ParkedThreads::shared().idleCount();
  auto first = startWorkers(kWorkers);
  const std::set<long> firstTids = stopAll(first);
  EXPECT_EQ(firstTids.size(), kWorkers);
  // The newest parked are handed out first: the second round takes these.
  ASSERT_TRUE(waitForIdle(before + kWorkers));

  auto second = startWorkers(kWorkers);
  std::set<long> secondTids;
  for (auto& w : second) secondTids.insert(w->tid.load());
  EXPECT_EQ(secondTids.size(), kWorkers);
  for (long t : secondTids) EXPECT_EQ(firstTids.count(t), 1u) << "thread " << t << " is new";
  stopAll(second);
  for (auto& w : second) EXPECT_EQ(w->runs.load(), 1);
}

// A media thread wants its own larger stack: it is never taken from the park.
TEST(OsclThread, MediaThreadsAreNotParked) {
  const size_t before = oscl::ParkedThreads::shared().idleCount();
  auto parked = startWorkers(1);
  const std::set<long> parkedTids = stopAll(parked);
  ASSERT_TRUE(waitForIdle(before + 1));
  const size_t idle = oscl::ParkedThreads::shared().idleCount();

  struct Big : oscl::Thread {
    Big() : oscl::Thread(oscl::kMediaThreadStack) {}
    std::atomic<long> tid{0};
    void run() override { tid = long(syscall(SYS_gettid)); }
  } big;
  ASSERT_EQ(big.start(), 0);
  big.stop();
  EXPECT_NE(big.tid.load(), 0);
  EXPECT_EQ(parkedTids.count(big.tid.load()), 0u);
  EXPECT_EQ(oscl::ParkedThreads::shared().idleCount(), idle);
}

#if defined(__SANITIZE_THREAD__)
#define QX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QX_TSAN 1
#endif
#endif

// A forked child has none of the parent's parked threads: its starts make
// threads of its own instead of waiting for ones that are not there.
TEST(OsclThread, ForkedChildStartsItsOwnThreads) {
#ifdef QX_TSAN
  GTEST_SKIP() << "the thread sanitizer does not allow threads after a fork";
#endif
  auto ws = startWorkers(4);
  stopAll(ws);
  ASSERT_TRUE(waitForIdle(4));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const bool empty = oscl::ParkedThreads::shared().idleCount() == 0;
    TidWorker w;
    const bool started = w.start() == 0;
    while (started && w.tid.load() == 0) std::this_thread::yield();
    w.stop();
    _exit(empty && started && w.ended.load() ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(OsclCondition, TimedWaitReportsTimeoutAndSignal) {
  oscl::Mutex m;
  oscl::Condition c;
  {
    oscl::ScopedLock lock(&m);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c.timedWait(m, 30), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));
  }
  bool ready = false;
  int r = 0;
  std::thread signaller;
  {
    // The signaller needs the lock, which only the wait lets go of: its
    // signal always comes to a waiting thread.
    oscl::ScopedLock lock(&m);
    signaller = std::thread([&] {
      oscl::ScopedLock held(&m);
      ready = true;
      c.signal();
    });
    while (!ready && r == 0) r = c.timedWait(m, 5000);
  }
  signaller.join();
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(ready);
  oscl::ScopedLock nothing(nullptr);  // a null mutex is allowed and does nothing
}

TEST(OsclThreadSpecific, EachThreadSeesItsOwnValue) {
  oscl::ThreadSpecific slot;
  EXPECT_EQ(slot.set(reinterpret_cast<void*>(1)), -1);  // no key yet
  ASSERT_EQ(slot.create(), 0);
  EXPECT_EQ(slot.get(), nullptr);
  slot.set(reinterpret_cast<void*>(7));
  void* seenByOther = reinterpret_cast<void*>(99);
  std::thread other([&] {
    seenByOther = slot.get();
    slot.set(reinterpret_cast<void*>(8));
  });
  other.join();
  EXPECT_EQ(seenByOther, nullptr);
  EXPECT_EQ(slot.get(), reinterpret_cast<void*>(7));
  slot.destroy();
  EXPECT_EQ(slot.get(), nullptr);
}

}  // namespace
