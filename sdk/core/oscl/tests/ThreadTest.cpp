#include "oscl/Mutex.h"
#include "oscl/Thread.h"
#include "oscl/ThreadSpecific.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    oscl::ScopedLock lock(&m);
    ready = true;
    c.signal();
  });
  int r = 0;
  {
    oscl::ScopedLock lock(&m);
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
