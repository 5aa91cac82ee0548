#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Protocol/QxCommand.h"
#include "Session/QXSessionQueue.h"
#include "SessionTestSupport.h"
#include "util/ByteOrder.h"

namespace {

class RecordingDelegate : public QXSessionQueueDelegate {
 public:
  int sessionDidLogin(int) override { return 0; }
  void sessionDidLogout() override {}
  void sessionDidCompleteUpgrade(int r) override { calls.push_back("upgrade " + std::to_string(r)); }
  void sessionDidCompleteLongTimeCmd() override { calls.push_back("long"); }
  void sessionDidCompleteExportConfig(int r) override { calls.push_back("export " + std::to_string(r)); }
  int sessionDidCompletePreview(uint32_t h, int r) override {
    calls.push_back("preview " + std::to_string(h & 0xFFFFFF) + " " + std::to_string(r));
    return 0;
  }
  void sessionDidCompleteGetLog(int r) override { calls.push_back("log " + std::to_string(r)); }
  int sessionDidReceiveDownloadInfo(const uint8_t*, int) override { return 0; }
  int sessionDidReceiveDownloadTimeInfo(const uint8_t*, int) override { return 0; }
  std::vector<std::string> calls;
};

class SchedulerTest : public ::testing::Test {
 protected:
  SchedulerTest() : queue(commands, clock) {
    queue.setRunningForTest(true);
    queue.setLoggedIn(true);
    queue.QXSessionSetDelegate(&delegate);
    queue.QXSessionSetCallBack(&SchedulerTest::onEvent, this);
  }

  static void onEvent(void* ctx, DEVICE_STATUS_DESC ev) {
    auto* self = static_cast<SchedulerTest*>(ctx);
    const uint8_t* p = static_cast<const uint8_t*>(ev.data);
    self->events.push_back({ev.cmd, ev.result, ev.channel, std::vector<uint8_t>(p, p + ev.length)});
    self->delegate.calls.push_back("event " + std::to_string(ev.cmd));
    if (self->onEventHook) self->onEventHook(ev);
  }

  int send(uint32_t cmd, uint32_t handle = 0xFFFFFFFFu, uint64_t timeout = 6, uint64_t delay = 0,
           uint64_t merge = 0) {
    SESSION_BUF b = makeRequest(clock, cmd, handle, nullptr, 0, timeout, delay, merge);
    return queue.QXSessionSnd(&b);
  }
  void runTicks(int n) {
    for (int i = 0; i < n; ++i) queue.tick();
  }
  // The device answers the request with that message handle.
  void reply(uint32_t msgHandle, uint32_t status) {
    uint8_t msg[20] = {};
    qx::putLE32(msg, 0x0ABCDEF0);
    qx::putLE32(msg + 12, msgHandle);
    qx::putLE32(msg + 16, status);
    ASSERT_EQ(queue.QXSessionResponsed(msg, sizeof msg), 0);
  }
  uint32_t handleAt(int index) { return queue.slotSnapshot(index).buf.handle; }

  FakeClock clock;
  FakeCommands commands;
  RecordingDelegate delegate;
  QXSessionQueue queue;
  std::vector<RecordedEvent> events;
  std::function<void(const DEVICE_STATUS_DESC&)> onEventHook;
};

TEST_F(SchedulerTest, ClassZeroGoesFirstThenOrderOfArrival) {
  ASSERT_EQ(send(2001, 1), 0);
  ASSERT_EQ(send(2001, 2), 0);
  ASSERT_EQ(send(2091), 0);  // upgrade, class 0
  runTicks(3);  // upgrade sent, then the two others
  auto sent = commands.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].qxCmd, 2091u);
  // Class 2 in the order the requests came.
  EXPECT_EQ(sent[1].msgHandle & 0xFF, 1u);
  EXPECT_EQ(sent[2].msgHandle & 0xFF, 2u);
}

// A logout is the connection's last message: what was queued before it goes
// first and at once (a preview stop's delay and its busy stream do not hold
// it), and nothing queued after it is built.
TEST_F(SchedulerTest, ALogoutFollowsEverythingQueuedBeforeItAndNothingFollowsIt) {
  constexpr uint64_t merge = 0x01000000u | 5u;
  ASSERT_EQ(send(2089, 5, 6, 500, merge), 0);
  runTicks(1);  // the start is under way, its reply not yet in
  ASSERT_EQ(send(2090, 5, 6, 500, merge), 0);
  ASSERT_EQ(send(2001, 1), 0);
  ASSERT_EQ(send(2088), 0);
  ASSERT_EQ(send(2001, 7), 0);
  runTicks(8);
  std::vector<uint32_t> cmds;
  for (const auto& m : commands.sent()) cmds.push_back(m.qxCmd);
  EXPECT_EQ(cmds, (std::vector<uint32_t>{2089, 2090, 2001, 2088}));
  EXPECT_FALSE(queue.isLoggedIn());
  bool refused = false;
  for (const auto& e : events) refused = refused || (e.cmd == 2001 && e.channel == 7 && e.result == E_QX_SESSION_FAILED);
  EXPECT_TRUE(refused) << "the request queued after the logout is reported as failed";
}

TEST_F(SchedulerTest, ALaterRequestNeverOvertakesAnEarlierOneWhateverItsSlot) {
  // Two requests under way take the first slots of class 2.
  ASSERT_EQ(send(2001, 1), 0);
  ASSERT_EQ(send(2001, 2), 0);
  runTicks(2);
  const uint32_t first = handleAt(91), second = handleAt(92);
  // A PTZ move waits in the slot after them; the second request's answer
  // then frees a slot before the move's, which the stop takes.
  ASSERT_EQ(send(2108, 0x10), 0);
  reply(second, 200);
  while (queue.slotSnapshot(92).state != SESSION_SLOT_FREE) {
    ASSERT_TRUE(queue.tick());
  }
  ASSERT_EQ(send(2108, 0x11), 0);
  ASSERT_EQ(queue.slotSnapshot(92).buf.handle & 0xFFFFFF, 0x11u);  // the stop lies before the move
  runTicks(6);
  std::vector<uint32_t> ptz;
  for (const auto& s : commands.sent())
    if (s.qxCmd == 2108) ptz.push_back(s.msgHandle & 0xFFFFFF);
  EXPECT_EQ(ptz, (std::vector<uint32_t>{0x10, 0x11}));

  // Many waiting at once, the first of them in a slot freed before the
  // others (the first request's), still go in order.
  reply(first, 200);
  while (queue.slotSnapshot(91).state != SESSION_SLOT_FREE) {
    ASSERT_TRUE(queue.tick());
  }
  std::vector<uint32_t> want;
  for (uint32_t h = 0x20; h < 0x30; ++h) {
    ASSERT_EQ(send(2108, h), 0);
    want.push_back(h);
  }
  runTicks(40);
  ptz.clear();
  for (const auto& s : commands.sent())
    if (s.qxCmd == 2108 && (s.msgHandle & 0xFFFFFF) >= 0x20) ptz.push_back(s.msgHandle & 0xFFFFFF);
  EXPECT_EQ(ptz, want);
}

TEST_F(SchedulerTest, ReplyFinishesRequestAndReportsIt) {
  ASSERT_EQ(send(2001, 0x105), 0);
  runTicks(1);
  const uint32_t h = handleAt(91);
  reply(h ^ 0x01000000u, 200);  // another sequence number: matches nothing
  reply(h, 200);
  runTicks(4);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].cmd, 2001);
  EXPECT_EQ(events[0].result, 0);
  EXPECT_EQ(events[0].channel, 0x105);
  EXPECT_EQ(queue.usedSlots(), 0);
}

TEST_F(SchedulerTest, TwoStepCommandSendsBothStepsThenReports) {
  ASSERT_EQ(send(2094, 2), 0);
  runTicks(1);
  const uint32_t h = handleAt(91);
  reply(h, 300);
  runTicks(2);
  ASSERT_EQ(commands.sent().size(), 2u);
  EXPECT_TRUE(events.empty());
  reply(h, 400);
  runTicks(3);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].result, 19);
}

TEST_F(SchedulerTest, NothingButLoginRunsBeforeLogin) {
  queue.setLoggedIn(false);
  ASSERT_EQ(send(2001), 0);
  ASSERT_EQ(send(2087), 0);
  runTicks(4);
  auto sent = commands.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].qxCmd, 2087u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].cmd, 2001);
  EXPECT_EQ(events[0].result, 19);
}

TEST_F(SchedulerTest, HeartbeatLeavesThePoolOnceSent) {
  ASSERT_EQ(send(2114), 0);
  runTicks(1);
  EXPECT_EQ(commands.sent().size(), 1u);
  EXPECT_EQ(queue.usedSlots(), 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(SchedulerTest, PreviewStopIsSilentAndFreesTheNextStart) {
  constexpr uint64_t merge = 0x01000000u | 5u;
  ASSERT_EQ(send(2089, 5, 6, 500, merge), 0);
  runTicks(1);  // start sent at once: nothing else of that stream was queued
  const uint32_t startHandle = handleAt(91);
  reply(startHandle, 200);
  runTicks(2);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(send(2090, 5, 6, 500, merge), 0);
  clock.advanceMs(500);
  runTicks(1);  // stop sent after its delay
  ASSERT_EQ(send(2089, 5, 6, 500, merge), 0);
  runTicks(1);  // stop finished: dispatch (silent) clears the start's delay
  runTicks(1);  // start goes without waiting 500 ms
  auto sent = commands.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].qxCmd, 2090u);
  EXPECT_EQ(sent[2].qxCmd, 2089u);
  EXPECT_EQ(events.size(), 1u);  // the stop was reported to nobody
  EXPECT_EQ(delegate.calls.front(), "preview 5 0");
}

TEST_F(SchedulerTest, StopThatCouldNotBeSentIsReportedAsFailed) {
  commands.fail(2090);
  ASSERT_EQ(send(2090, 5), 0);
  runTicks(3);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].cmd, 2090);
  EXPECT_EQ(events[0].result, 19);
}

TEST_F(SchedulerTest, BuilderFailureAndLostLinkFinishAsFailed) {
  commands.fail(2001);
  ASSERT_EQ(send(2001), 0);
  runTicks(2);
  commands.connected_ = false;
  ASSERT_EQ(send(2098), 0);
  runTicks(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].result, 19);
  EXPECT_EQ(events[1].result, 19);
  EXPECT_EQ(commands.sent().size(), 1u);
}

TEST_F(SchedulerTest, MessageThatNeverLeftFailsItsRequestAtOnce) {
  ASSERT_EQ(send(2001, 4, 30), 0);
  runTicks(1);
  const uint32_t h = handleAt(91);
  queue.failAwaitingRequest(h ^ 0x01000000u);  // not this request
  runTicks(2);
  EXPECT_TRUE(events.empty());
  queue.failAwaitingRequest(h);
  runTicks(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].result, 19);
  EXPECT_EQ(queue.usedSlots(), 0);
}

TEST_F(SchedulerTest, ReceiveChecksItsArgumentsAndEndsTheVersionSwitchWait) {
  uint8_t buf[64];
  uint32_t count = 0;
  queue.setVersionSwitchWait(true);
  EXPECT_EQ(queue.QXSessionRcvCmd(nullptr, &count, sizeof buf), -1);
  EXPECT_EQ(queue.QXSessionRcvCmd(buf, &count, 23), -1);
  EXPECT_TRUE(queue.versionSwitchWait());
  EXPECT_EQ(queue.QXSessionRcvCmd(buf, &count, sizeof buf), -1);  // the fake link has no connection
  EXPECT_FALSE(queue.versionSwitchWait());
  queue.QXSessionSetNetVersion(3);
  EXPECT_EQ(queue.QXSessionRcvCmd(buf, &count, sizeof buf), -1);
}

TEST_F(SchedulerTest, RequestWithoutReplyTimesOutWithinItsWindow) {
  const int64_t t0 = clock.now().tv_sec;
  ASSERT_EQ(send(2001, 3, 6), 0);
  int64_t reportedAt = -1;
  for (int s = 0; s <= 12 && reportedAt < 0; ++s) {
    for (int k = 0; k < 4; ++k) {  // a few ticks per 250 ms
      queue.tick();
      clock.advanceMs(250);
    }
    if (!events.empty()) reportedAt = clock.now().tv_sec - t0;
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].result, 5);
  EXPECT_GE(reportedAt, 7);
  EXPECT_LE(reportedAt, 10);
  EXPECT_EQ(queue.usedSlots(), 0);
}

TEST_F(SchedulerTest, TimeoutCallbackMayCallBackIntoTheQueue) {
  // The event handler queues a new request: the sweep must not hold the pool lock.
  int reentered = -99;
  onEventHook = [&](const DEVICE_STATUS_DESC& ev) {
    if (ev.result == 5) reentered = send(2001, 9);
  };
  ASSERT_EQ(send(2089, 2, 3, 0, 0x01000002u), 0);
  for (int i = 0; i < 40 && reentered == -99; ++i) {
    queue.tick();
    clock.advanceMs(250);
  }
  EXPECT_EQ(reentered, 0);
  EXPECT_EQ(delegate.calls.front(), "preview 2 5");
}

TEST_F(SchedulerTest, DelegateThenCallbackForFinishedCommands) {
  struct Case {
    uint32_t cmd;
    const char* delegateCall;
  };
  const Case cases[] = {{2098, "log 0"}, {2099, "export 0"}, {2016, "long"}, {2138, "preview 0 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    delegate.calls.clear();
    ASSERT_EQ(send(c.cmd, 0), 0);
    runTicks(1);
    reply(queue.slotSnapshot(91).buf.handle, 200);
    runTicks(3);
    ASSERT_EQ(delegate.calls.size(), 2u);
    EXPECT_EQ(delegate.calls[0], c.delegateCall);
    EXPECT_EQ(delegate.calls[1], "event " + std::to_string(c.cmd));
  }
}

TEST_F(SchedulerTest, SecondSearchWaitsForTheFirst) {
  int pages = 0;
  queue.setSearchProc([&](QXSessionQueue&, SESSION_BUF*) { return ++pages < 2 ? 0 : -1; });
  ASSERT_EQ(send(2113, 0, 30), 0);
  ASSERT_EQ(send(2113, 1, 30), 0);
  runTicks(1);  // first search opens (8192-byte slots from 160 on)
  const uint32_t first = handleAt(160);
  runTicks(5);  // the second keeps going back to the queue
  EXPECT_EQ(commands.sent().size(), 1u);
  EXPECT_EQ(queue.slotSnapshot(161).state, uint32_t(SESSION_SLOT_QUEUED));
  reply(first, 200);
  runTicks(3);  // step two of the first
  reply(first, 200);
  runTicks(3);  // finished: page 1, more asked for
  reply(first, 200);
  runTicks(3);  // page 2 ends the search
  runTicks(3);  // now the second runs
  auto sent = commands.sent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.back().msgHandle & 0xFF, 1u);
  EXPECT_EQ(pages, 2);
}

TEST_F(SchedulerTest, ThreadWakesWhenWorkArrivesAndStops) {
  QXSessionQueue threaded(commands, SessionClock::system());
  threaded.setLoggedIn(true);
  ASSERT_EQ(threaded.start(), 0);
  EXPECT_EQ(threaded.start(), -1);
  EXPECT_TRUE(threaded.running());
  SESSION_BUF b = makeRequest(clock, 2114);
  b.startTime = threaded.QXSessionGetCurTime();
  ASSERT_EQ(threaded.QXSessionSnd(&b), 0);
  for (int i = 0; i < 500 && commands.sent().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(commands.sent().size(), 1u);
  threaded.stop();
  EXPECT_TRUE(threaded.ended());
  EXPECT_EQ(threaded.QXSessionSnd(&b), -1);
}

// On the wall clock the scheduler sleeps until the next sweep while a request
// awaits its reply: a request that is never answered is still timed out.
TEST_F(SchedulerTest, WaitingThreadStillTimesOutAnUnansweredRequest) {
  struct Seen {
    std::mutex m;
    std::vector<std::pair<int, int>> events;  // cmd, result
    static void add(void* ctx, DEVICE_STATUS_DESC ev) {
      auto* self = static_cast<Seen*>(ctx);
      std::lock_guard<std::mutex> l(self->m);
      self->events.push_back({ev.cmd, ev.result});
    }
    std::vector<std::pair<int, int>> snapshot() {
      std::lock_guard<std::mutex> l(m);
      return events;
    }
  } seen;
  QXSessionQueue threaded(commands, SessionClock::system());
  threaded.setLoggedIn(true);
  threaded.QXSessionSetCallBack(&Seen::add, &seen);
  const struct timeval now = threaded.QXSessionGetCurTime();
  ASSERT_EQ(threaded.QXSessionSetCleanTime(now.tv_sec - 2), 0);  // next sweep within a second
  ASSERT_EQ(threaded.start(), 0);

  SESSION_BUF unanswered = makeRequest(clock, 2001, 1, nullptr, 0, 1);
  unanswered.startTime = now;
  unanswered.startTime.tv_sec -= 5;  // its time-out has passed already
  ASSERT_EQ(threaded.QXSessionSnd(&unanswered), 0);

  auto sentCmds = [&] {
    std::vector<uint32_t> cmds;
    for (const auto& s : commands.sent()) cmds.push_back(s.qxCmd);
    return cmds;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (seen.snapshot().empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  threaded.stop();
  EXPECT_EQ(sentCmds(), (std::vector<uint32_t>{2001}));
  const auto ev = seen.snapshot();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev[0], (std::pair<int, int>{2001, int(E_QX_SESSION_TIMEOUT)}));
}

}  // namespace

// Replies, a send failure and a lost connection reach the same awaiting
// requests from three threads: each request ends exactly once, as answered or
// as failed, and the pool drains. Run under ThreadSanitizer this also shows
// that no slot is written by two threads at once.
TEST(SchedulerRaceTest, FailuresAndConnectionLossRaceReplies) {
  FakeClock clock;
  FakeCommands commands;
  QXSessionQueue queue(commands, clock);
  queue.setRunningForTest(true);
  struct Seen {
    int cmd, result;
  };
  std::vector<Seen> seen;  // scheduler thread only
  queue.QXSessionSetCallBack(
      [](void* ctx, DEVICE_STATUS_DESC ev) { static_cast<std::vector<Seen>*>(ctx)->push_back({ev.cmd, ev.result}); },
      &seen);
  // Like the real processors: the reply's result and data go into the request.
  queue.setReplyProc([](QXSessionQueue&, SESSION_BUF* request, const SESSION_BUF*) -> uint32_t {
    request->result = E_QX_SESSION_OK;
    request->data[24] = 0x5A;
    return SESSION_SLOT_FINISHED;
  });
  auto answer = [&](uint32_t msgHandle) {
    uint8_t msg[20] = {};
    qx::putLE32(msg, 0x0ABCDEF0);
    qx::putLE32(msg + 12, msgHandle);
    qx::putLE32(msg + 16, 200);
    queue.QXSessionResponsed(msg, sizeof msg);
  };

  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    seen.clear();
    queue.setLoggedIn(true);
    SESSION_BUF plain = makeRequest(clock, 2001, 1, nullptr, 0, 6, 0, 0);
    SESSION_BUF login = makeRequest(clock, 2087, 2, nullptr, 0, 8, 0, 0);
    ASSERT_EQ(queue.QXSessionSnd(&plain), 0);
    ASSERT_EQ(queue.QXSessionSnd(&login), 0);
    for (int i = 0; i < 4; ++i) queue.tick();
    auto sent = commands.sent();
    ASSERT_GE(sent.size(), 2u);
    const uint32_t plainHandle = sent[sent.size() - 2].qxCmd == 2001 ? sent[sent.size() - 2].msgHandle
                                                                     : sent.back().msgHandle;
    const uint32_t loginHandle = sent[sent.size() - 2].qxCmd == 2087 ? sent[sent.size() - 2].msgHandle
                                                                     : sent.back().msgHandle;
    std::atomic<int> done{0};
    std::thread replies([&] {
      answer(plainHandle);
      answer(loginHandle);
      ++done;
    });
    std::thread failures([&] {
      queue.failAwaitingRequest(plainHandle);
      queue.connectionLost();
      ++done;
    });
    for (int i = 0; i < 100000 && (done.load() < 2 || queue.usedSlots() > 0); ++i) queue.tick();
    replies.join();
    failures.join();
    while (queue.usedSlots() > 0 && queue.tick()) {
    }
    ASSERT_EQ(queue.usedSlots(), 0);
    ASSERT_EQ(seen.size(), 2u);
    int plainSeen = 0, loginSeen = 0;
    for (const Seen& s : seen) {
      EXPECT_TRUE(s.result == E_QX_SESSION_OK || s.result == E_QX_SESSION_FAILED) << s.result;
      plainSeen += s.cmd == 2001;
      loginSeen += s.cmd == 2087;
    }
    EXPECT_EQ(plainSeen, 1);
    EXPECT_EQ(loginSeen, 1);
  }
}
