/*
 * Checks the order, cancelling and stopping of OperationQueue with operations that append their id
 * to a shared Log. The first operation of each test blocks at a gate, which holds the worker at a
 * known point while the test adds, cancels or stops. waitBlocked() returns once the worker is at
 * the gate, openGate() lets it go on, and the test then compares the ids that ran.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "OperationQueue.h"

namespace {

// A gate the test opens; operations record the order they ran in.
struct Log {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  bool gateOpen = false;
  bool blocked = false;
};

class Recorded : public Operation {
 public:
  Recorded(Log& log, int id, bool gate = false) : log_(log), id_(id), gate_(gate) {}
  void main() override {
    std::unique_lock<std::mutex> l(log_.m);
    if (gate_) {
      log_.blocked = true;
      log_.cv.notify_all();
      // The wait gives up the mutex, so the test can lock the log while this operation is held.
      log_.cv.wait(l, [&] { return log_.gateOpen; });
    }
    log_.ran.push_back(id_);
    log_.threads.push_back(std::this_thread::get_id());
  }

 protected:
  Log& log() { return log_; }

 private:
  Log& log_;
  int id_;
  bool gate_;
};

// Tells the log when it is cancelled.
class Watched : public Recorded {
 public:
  using Recorded::Recorded;
  void cancel() override {
    Recorded::cancel();
    std::lock_guard<std::mutex> l(log().m);
    cancelled = true;
    log().cv.notify_all();
  }
  // Static, because the queue owns the operation and the test keeps no pointer through which to
  // read a member.
  static inline bool cancelled = false;
};

void waitBlocked(Log& log) {
  std::unique_lock<std::mutex> l(log.m);
  ASSERT_TRUE(log.cv.wait_for(l, std::chrono::seconds(10), [&] { return log.blocked; }));
}

void openGate(Log& log) {
  std::lock_guard<std::mutex> l(log.m);
  log.gateOpen = true;
  log.cv.notify_all();
}

TEST(OperationQueueTest, RunsOperationsOneAtATimeInOrderOnOneWorker) {
  Log log;
  OperationQueue q;
  q.addOperation(std::make_unique<Recorded>(log, 0, true));
  for (int i = 1; i < 5; ++i) q.addOperation(std::make_unique<Recorded>(log, i));
  waitBlocked(log);
  // The held operation counts too: one running and four waiting.
  EXPECT_EQ(q.operationCount(), 5u);
  {
    std::lock_guard<std::mutex> l(log.m);
    EXPECT_TRUE(log.ran.empty()) << "nothing passes the running operation";
  }
  openGate(log);
  q.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(log.ran, (std::vector<int>{0, 1, 2, 3, 4}));
  for (auto id : log.threads) EXPECT_EQ(id, log.threads[0]);
  EXPECT_NE(log.threads[0], std::this_thread::get_id());
  EXPECT_EQ(q.operationCount(), 0u);
}

TEST(OperationQueueTest, CancelAllDropsWaitingOperationsAndLetsTheRunningOneFinish) {
  Log log;
  OperationQueue q;
  q.addOperation(std::make_unique<Recorded>(log, 0, true));
  q.addOperation(std::make_unique<Recorded>(log, 1));
  q.addOperation(std::make_unique<Recorded>(log, 2));
  waitBlocked(log);
  q.cancelAllOperations();
  // Operations 1 and 2 leave the count at once; 0, still running, stays in it.
  EXPECT_EQ(q.operationCount(), 1u);
  q.addOperation(std::make_unique<Recorded>(log, 3));  // added after the cancel: runs
  openGate(log);
  q.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(log.ran, (std::vector<int>{0, 3}));
}

TEST(OperationQueueTest, AnOperationCancelledBeforeItRunsIsNotStarted) {
  Log log;
  OperationQueue q;
  q.addOperation(std::make_unique<Recorded>(log, 0, true));
  auto second = std::make_unique<Recorded>(log, 1);
  // Cancelled before it is handed over, so the queue receives an operation whose main() must not
  // run.
  second->cancel();
  EXPECT_TRUE(second->isCancelled());
  q.addOperation(std::move(second));
  waitBlocked(log);
  openGate(log);
  q.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(log.ran, (std::vector<int>{0}));
}

TEST(OperationQueueTest, StopWaitsForTheRunningOperationAndRefusesNewOnes) {
  Log log;
  OperationQueue q;
  q.addOperation(std::make_unique<Recorded>(log, 0, true));
  q.addOperation(std::make_unique<Watched>(log, 1));
  // Operation 0 must be at the gate before stop() is called; were it still waiting, it could be
  // dropped as well.
  waitBlocked(log);
  bool stopReturned = false;
  std::thread stopper([&] {
    q.stop();
    std::lock_guard<std::mutex> l(log.m);
    stopReturned = true;
  });
  {
    // Stop has dropped the waiting operation and now waits for the running one.
    std::unique_lock<std::mutex> l(log.m);
    ASSERT_TRUE(log.cv.wait_for(l, std::chrono::seconds(10), [&] { return Watched::cancelled; }));
    // Read under the mutex that the stopper takes to set it. The gate is still closed here, so
    // stop() must still be waiting for operation 0.
    EXPECT_FALSE(stopReturned);
  }
  openGate(log);
  stopper.join();
  EXPECT_EQ(log.ran, (std::vector<int>{0}));
  EXPECT_FALSE(q.addOperation(std::make_unique<Recorded>(log, 2)));
  EXPECT_EQ(q.operationCount(), 0u);
}

}  // namespace
