// The request state machine of one setting, with a scripted delegate and a
// manual timer: refusals while busy, the ends of results 0, 5 and 19,
// time-outs as one deadline, late answers, the write copy reaching the owner
// before the status says written, the owner told of each end once, and one
// end only when an answer races the time-out from another thread.
#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ModelTestSupport.h"
#include "QXRemoteConfigContext.h"

namespace {

using namespace std::chrono_literals;

// Takes the owner's place. The read, write and success callbacks each note what they were given
// and the context's status at that moment, then answer with the flag the test set, so the order of
// events can be checked once the call is over.
class ScriptedDelegate : public QXRemoteConfigContextDelegate {
 public:
  bool remoteConfigContextRead(QXRemoteConfigContext& c, int32_t cmd, const void*) override {
    reads.push_back(cmd);
    statusDuringSend = c.status();
    // Runs before the send returns, so an answer given here reaches the context while its own
    // request call is still on the stack.
    if (answerDuringSend) answerDuringSend(c);
    return accept;
  }
  bool remoteConfigContextWrite(QXRemoteConfigContext& c, int32_t cmd, const void*, int32_t) override {
    writes.push_back(cmd);
    statusDuringSend = c.status();
    if (answerDuringSend) answerDuringSend(c);
    return accept;
  }
  bool remoteConfigContextSuccess(QXRemoteConfigContext& c, int32_t cmd, const void* data, int32_t length) override {
    // The lock is needed because handleCallback may run on a second thread, as in the race test.
    std::lock_guard<std::mutex> lock(mutex);
    statusDuringSuccess = c.status();
    successCmd = cmd;
    const auto* b = static_cast<const uint8_t*>(data);
    // Null data gives an empty range, whatever the length says, so nothing is read through a null
    // pointer.
    stored.assign(b, b + (data ? length : 0));
    ++successes;
    return keep;
  }
  std::function<void()> remoteConfigContextEndNotifier() override {
    // Holds nothing the delegate owns: the end may be told on the timer's
    // thread after the test has let the delegate go.
    return [count = ends] { count->fetch_add(1); };
  }

  bool accept = true;
  bool keep = true;
  std::function<void(QXRemoteConfigContext&)> answerDuringSend;
  std::vector<int32_t> reads, writes;
  int statusDuringSend = -1;
  std::mutex mutex;
  int statusDuringSuccess = -1;
  int32_t successCmd = 0;
  std::vector<uint8_t> stored;
  std::atomic<int> successes{0};
  std::shared_ptr<std::atomic<int>> ends = std::make_shared<std::atomic<int>>(0);
};

DEVICE_STATUS_DESC completion(int32_t cmd, int32_t result, const void* data = nullptr, uint64_t length = 0) {
  return modeltest::statusEvent(cmd, result, data, length);
}

class RemoteConfigContextTest : public ::testing::Test {
 protected:
  // The log tests search for info lines, so that level is switched on first. The context member
  // already exists when this runs, so the manual timer counts only because the context looks the
  // timer up later, when a request starts.
  void SetUp() override {
    QLoggingCategory::setFilterRules("tessarin.model.info=true");
    QXRemoteConfigTimer::setCurrent(timer);
  }
  // The current timer is shared by the whole process; null puts the real one back for whatever
  // runs next.
  void TearDown() override { QXRemoteConfigTimer::setCurrent(nullptr); }

  std::shared_ptr<QXManualRemoteConfigTimer> timer = std::make_shared<QXManualRemoteConfigTimer>();
  ScriptedDelegate delegate;
  // Declared after the delegate, so it is destroyed first and its bare pointer never outlives the
  // object it points to.
  QXRemoteConfigContext context{&delegate};
};

TEST_F(RemoteConfigContextTest, StartsInNoneAndRefusesEveryRequestWhileBusy) {
  EXPECT_EQ(context.status(), QXRemoteConfigStatusNone);
  modeltest::CapturedLog log;
  ASSERT_TRUE(context.remoteRead(2021, nullptr, 6));
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReading);
  EXPECT_FALSE(context.remoteRead(2021, nullptr, 6));
  EXPECT_FALSE(context.remoteWrite(2022, "x", 1, 6));
  EXPECT_NE(log.text().find("QXRemoteConfigStateReading skip read ...."), std::string::npos);
  EXPECT_NE(log.text().find("QXRemoteConfigStateReading skip write ...."), std::string::npos);
  // One entry only: the two refused requests were stopped in the context and never got as far as
  // the delegate.
  EXPECT_EQ(delegate.reads.size(), 1u);
  EXPECT_TRUE(delegate.writes.empty());

  // The first read ends normally.
  const uint8_t answer[4] = {1, 2, 3, 4};
  context.handleCallback(completion(2021, 0, answer, 4));
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReadSuccess);

  // A finished read counts as idle, so a write may follow without any reset in between.
  ASSERT_TRUE(context.remoteWrite(2022, "abc", 3, 6));
  EXPECT_FALSE(context.remoteRead(2021, nullptr, 6));
  EXPECT_NE(log.text().find("QXRemoteConfigStateWriting skip read ...."), std::string::npos);
  EXPECT_EQ(context.status(), QXRemoteConfigStatusWriting);
}

TEST_F(RemoteConfigContextTest, ResultsEndRequestsAsTheTableSays) {
  // Result 0 is success and 5 is a time-out; 19 and 1008 both end as plain failures. The same
  // result gives the read or the write form of the status, depending on which request was running.
  const struct {
    bool write;
    int32_t result;
    QXRemoteConfigStatus end;
  } cases[] = {
      {false, 0, QXRemoteConfigStatusReadSuccess},   {false, 5, QXRemoteConfigStatusReadTimeout},
      {false, 19, QXRemoteConfigStatusReadFailed},   {false, 1008, QXRemoteConfigStatusReadFailed},
      {true, 0, QXRemoteConfigStatusWriteSuccess},   {true, 5, QXRemoteConfigStatusWriteTimeout},
      {true, 19, QXRemoteConfigStatusWriteFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.write ? "write " : "read ") << c.result);
    // A fresh pair for each case keeps the success count at 0 or 1 and stops one case's end state
    // from leaking into the next.
    ScriptedDelegate d;
    QXRemoteConfigContext ctx(&d);
    const uint8_t record[8] = {9};
    ASSERT_TRUE(c.write ? ctx.remoteWrite(2062, record, 8, 6) : ctx.remoteRead(2061, nullptr, 6));
    ctx.handleCallback(completion(c.write ? 2062 : 2061, c.result, record, 8));
    EXPECT_EQ(ctx.status(), c.end);
    EXPECT_EQ(d.successes.load(), c.result == 0 ? 1 : 0);
    // Any end state starts a new request at once.
    EXPECT_TRUE(ctx.remoteRead(2061, nullptr, 6));
    EXPECT_EQ(ctx.status(), QXRemoteConfigStatusReading);
  }
}

TEST_F(RemoteConfigContextTest, ARefusedSendFailsAtOnceWithoutAWatch) {
  delegate.accept = false;
  EXPECT_FALSE(context.remoteRead(2021, nullptr, 6));
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReadFailed);
  // The failed read leaves the context free, so the write gets as far as its own refused send and
  // fails with its own status.
  EXPECT_FALSE(context.remoteWrite(2022, "x", 1, 6));
  EXPECT_EQ(context.status(), QXRemoteConfigStatusWriteFailed);
  // A deadline is scheduled only for a send that was accepted; otherwise it could later turn the
  // failure into a time-out.
  EXPECT_EQ(timer->scheduledCount(), 0u);
}

TEST_F(RemoteConfigContextTest, TheContextIsBusyBeforeItSends) {
  // A reply that comes back while the send is still in progress.
  delegate.answerDuringSend = [](QXRemoteConfigContext& c) { c.handleCallback(completion(2021, 0, "abcd", 4)); };
  ASSERT_TRUE(context.remoteRead(2021, nullptr, 6));
  // Had the context turned to Reading only after the send, the nested answer would have found no
  // request to end.
  EXPECT_EQ(delegate.statusDuringSend, QXRemoteConfigStatusReading);
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReadSuccess);
  // Ten seconds is past the 6 s deadline, so a watch that ignored the earlier answer would show up
  // here.
  timer->advance(10s);
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReadSuccess);
}

TEST_F(RemoteConfigContextTest, ATimeOutIsOneDeadlineThatTellsTheOwner) {
  ASSERT_TRUE(context.remoteRead(2021, nullptr, 1));
  // With a time-out of 1 s, 999 ms must change nothing and the next millisecond, the 1000th, must
  // end the read.
  timer->advance(999ms);
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReading);
  EXPECT_EQ(delegate.ends->load(), 0);
  timer->advance(1ms);
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReadTimeout);
  // A single scheduled call covers the whole wait. A context that polled would have scheduled more
  // of them, or left one pending.
  EXPECT_EQ(timer->scheduledCount(), 1u);
  EXPECT_EQ(timer->pending(), 0u);
  EXPECT_EQ(delegate.ends->load(), 1);

  ASSERT_TRUE(context.remoteWrite(2022, "x", 1, 6));
  timer->advance(5999ms);
  EXPECT_EQ(context.status(), QXRemoteConfigStatusWriting);
  timer->advance(1ms);
  EXPECT_EQ(context.status(), QXRemoteConfigStatusWriteTimeout);
  // The count runs over the whole test: one deadline for the read and one for the write.
  EXPECT_EQ(timer->scheduledCount(), 2u);
  EXPECT_EQ(delegate.ends->load(), 2);
}

TEST_F(RemoteConfigContextTest, AnAnswerTellsTheOwnerOnceAndARefusedSendNotAtAll) {
  ASSERT_TRUE(context.remoteRead(2021, nullptr, 6));
  context.handleCallback(completion(2021, 0, "abcd", 4));
  EXPECT_EQ(delegate.ends->load(), 1);
  context.handleCallback(completion(2021, 0, "abcd", 4));  // a second answer ends nothing
  timer->advance(6s);                                       // nor does the deadline
  EXPECT_EQ(delegate.ends->load(), 1);
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReadSuccess);

  delegate.accept = false;
  EXPECT_FALSE(context.remoteWrite(2022, "x", 1, 6));
  timer->advance(6s);
  // The refused write adds no end; its caller has already learnt of the failure from the false
  // return.
  EXPECT_EQ(delegate.ends->load(), 1);
}

TEST_F(RemoteConfigContextTest, ATimeOutOfZeroEndsAtOnceUnlessAnswered) {
  ASSERT_TRUE(context.remoteRead(2021, nullptr, 0));
  // The manual timer runs due calls only when it is advanced, so even a deadline of zero needs
  // this step of 0 ms.
  timer->advance(0ms);
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReadTimeout);

  // Here the answer comes inside the send, ahead of the deadline, and the time-out that is due at
  // once must leave the success alone.
  delegate.answerDuringSend = [](QXRemoteConfigContext& c) { c.handleCallback(completion(2021, 0, "abcd", 4)); };
  ASSERT_TRUE(context.remoteRead(2021, nullptr, 0));
  timer->advance(0ms);
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReadSuccess);
}

TEST_F(RemoteConfigContextTest, AnAnswerAfterTheTimeOutIsLoggedAndIgnored) {
  ASSERT_TRUE(context.remoteRead(2021, nullptr, 1));
  timer->advance(1s);
  ASSERT_EQ(context.status(), QXRemoteConfigStatusReadTimeout);
  // Capture starts after the time-out, so the line found below can only come from the late answer.
  modeltest::CapturedLog log;
  context.handleCallback(completion(2021, 0, "abcd", 4));
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReadTimeout);
  EXPECT_EQ(delegate.successes.load(), 0);
  EXPECT_NE(log.text().find("Error state QXRemoteConfigStateReadTimeout handle call back ..."), std::string::npos);
  // A new read starts normally.
  EXPECT_TRUE(context.remoteRead(2021, nullptr, 6));
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReading);
}

TEST_F(RemoteConfigContextTest, TheWrittenBytesReachTheOwnerBeforeStatusSix) {
  uint8_t record[16];
  for (int i = 0; i < 16; ++i) record[i] = uint8_t(i + 1);
  ASSERT_TRUE(context.remoteWrite(2028, record, 16, 6));
  // If the context had kept the caller's pointer instead of a copy, the owner would now receive
  // 0xEE bytes in place of 1 to 16.
  std::memset(record, 0xEE, sizeof record);  // the caller's buffer is free again
  // The answer to the write carries no data, so the bytes the owner gets have to be the context's
  // own copy.
  context.handleCallback(completion(2028, 0));
  EXPECT_EQ(context.status(), QXRemoteConfigStatusWriteSuccess);
  ASSERT_EQ(delegate.successes.load(), 1);
  EXPECT_EQ(delegate.successCmd, 2028);
  // Still Writing while the owner stores the record: whoever sees the success status can rely on
  // the new record being there.
  EXPECT_EQ(delegate.statusDuringSuccess, QXRemoteConfigStatusWriting);
  ASSERT_EQ(delegate.stored.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(delegate.stored[size_t(i)], uint8_t(i + 1));
}

TEST_F(RemoteConfigContextTest, AnAnswerTheOwnerCannotTakeIsAFailedRead) {
  delegate.keep = false;
  ASSERT_TRUE(context.remoteRead(2021, nullptr, 6));
  // The result is 0, but the delegate returns false for the data, and that alone turns the read
  // into a failure.
  context.handleCallback(completion(2021, 0, "abc", 3));
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReadFailed);
}

TEST_F(RemoteConfigContextTest, AnOldWatchLeavesANewerRequestAlone) {
  ASSERT_TRUE(context.remoteRead(2021, nullptr, 1));
  timer->advance(500ms);
  context.handleCallback(completion(2021, 0, "abcd", 4));
  ASSERT_TRUE(context.remoteRead(2021, nullptr, 6));
  // The first deadline stood at 1000 ms. The second read starts at 500 ms with 6 s to run, so at
  // 1200 ms it must still be reading, and it ends at 500 + 6000 = 6500 ms, which the next step
  // reaches exactly.
  timer->advance(700ms);  // the first request's time-out has passed
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReading);
  timer->advance(5300ms);
  EXPECT_EQ(context.status(), QXRemoteConfigStatusReadTimeout);
}

TEST_F(RemoteConfigContextTest, AnAnswerRacingTheTimeOutEndsTheRequestOnce) {
  for (int round = 0; round < 300; ++round) {
    ScriptedDelegate d;
    QXRemoteConfigContext ctx(&d);
    ASSERT_TRUE(ctx.remoteRead(2021, nullptr, 1));
    // Stops 100 ms short of the 1 s deadline, so that the step after the flag is set fires the
    // time-out while the other thread answers.
    timer->advance(900ms);
    std::atomic<bool> go{false};
    std::thread answer([&] {
      // Spinning on the flag brings both sides to the context at nearly the same moment; starting
      // the thread there would mostly let the timer win.
      while (!go.load()) {
      }
      ctx.handleCallback(completion(2021, 0, "abcd", 4));
    });
    go.store(true);
    timer->advance(100ms);
    // Joined before the status is read and before ctx leaves its scope, since the thread uses it
    // by reference.
    answer.join();
    const int s = ctx.status();
    ASSERT_TRUE(s == QXRemoteConfigStatusReadSuccess || s == QXRemoteConfigStatusReadTimeout) << s;
    // The cache was written exactly when the answer won.
    EXPECT_EQ(d.successes.load(), s == QXRemoteConfigStatusReadSuccess ? 1 : 0);
    // One end whoever wins: 0 would mean the two sides cancelled each other, 2 that both believed
    // they had ended the request.
    EXPECT_EQ(d.ends->load(), 1);
  }
}

TEST_F(RemoteConfigContextTest, TheRealTimerTimesOutOnItsOwnThread) {
  // With no manual timer set, the context falls back to the real one, so the wait below runs on
  // true time, with 2 s as its upper bound.
  QXRemoteConfigTimer::setCurrent(nullptr);
  ASSERT_TRUE(context.remoteRead(2021, nullptr, 0));
  EXPECT_TRUE(modeltest::pumpUntil([&] { return context.status() == QXRemoteConfigStatusReadTimeout; }, 2s));
}

}  // namespace
