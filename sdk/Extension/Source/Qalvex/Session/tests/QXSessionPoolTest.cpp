#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Session/QXSessionQueue.h"
#include "SessionTestSupport.h"
#include "util/ByteOrder.h"

namespace {

constexpr uint32_t kStart = 2089;
constexpr uint32_t kStop = 2090;
constexpr uint64_t kMerge = 0x01000000u | (1u << 8) | 3u;  // sub stream of channel 3
constexpr uint32_t kHandle = (1u << 8) | 3u;

class PoolTest : public ::testing::Test {
 protected:
  PoolTest() : queue(commands, clock) {
    queue.setRunningForTest(true);
    queue.setLoggedIn(true);
  }

  std::vector<int> usedIndexes() {
    std::vector<int> out;
    for (int i = 0; i < QXSessionQueue::kSlotCount; ++i)
      if (queue.slotSnapshot(i).state != SESSION_SLOT_FREE) out.push_back(i);
    return out;
  }
  int sendPreview(uint32_t cmd, uint8_t fill, uint64_t length = 16) {
    std::vector<uint8_t> data(length, fill);
    SESSION_BUF b = makeRequest(clock, cmd, kHandle, data.data(), length, 6, 500, kMerge);
    return queue.QXSessionSnd(&b);
  }
  static std::vector<uint8_t> requestData(const SESSION_SLOT& s) {
    uint64_t in = qx::getLE64(s.buf.data + 8);
    return std::vector<uint8_t>(s.buf.data + 24, s.buf.data + 24 + in);
  }

  FakeClock clock;
  FakeCommands commands;
  QXSessionQueue queue;
};

TEST_F(PoolTest, MergeRuleTable) {
  struct Case {
    const char* name;
    uint32_t first;
    bool firstTaken;  // the scheduler took the first one before the second came
    uint32_t second;
    int expectUsed;
    bool expectSecondData;  // the remaining slot carries the second request's bytes
  };
  const Case cases[] = {
      {"start then stop cancel out", kStart, false, kStop, 0, false},
      {"stop then start cancel out", kStop, false, kStart, 0, false},
      {"start then start keeps the newest", kStart, false, kStart, 1, true},
      {"start in flight then start is dropped", kStart, true, kStart, 1, false},
      {"start in flight then stop is queued", kStart, true, kStop, 2, true},
      // A record start while the live start of that stream waits: the stream is
      // already asked for, so the waiting start stays and nothing is lost.
      {"two different starts keep the first", kStart, false, 2138, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QXSessionQueue q(commands, clock);
    q.setRunningForTest(true);
    q.setLoggedIn(true);
    std::vector<uint8_t> a(16, 0xA1), b(16, 0xB2);
    SESSION_BUF r1 = makeRequest(clock, c.first, kHandle, a.data(), a.size(), 6, 500, kMerge);
    ASSERT_EQ(q.QXSessionSnd(&r1), 0);
    const uint32_t firstHandle = q.slotSnapshot(91).buf.handle;
    if (c.firstTaken) {
      // Due at once: no other request of that stream was in the pool.
      ASSERT_EQ(q.slotSnapshot(91).buf.delayTime, 0u);
      ASSERT_TRUE(q.tick());
      ASSERT_EQ(q.slotSnapshot(91).state, uint32_t(SESSION_SLOT_AWAITING));
    }
    clock.advanceMs(100);
    SESSION_BUF r2 = makeRequest(clock, c.second, kHandle, b.data(), b.size(), 6, 500, kMerge);
    EXPECT_EQ(q.QXSessionSnd(&r2), 0);
    int used = 0;
    std::vector<uint8_t> last;
    SESSION_SLOT lastSlot{};
    for (int i = 0; i < QXSessionQueue::kSlotCount; ++i) {
      SESSION_SLOT s = q.slotSnapshot(i);
      if (s.state == SESSION_SLOT_FREE) continue;
      ++used;
      last = requestData(s);
      lastSlot = s;
    }
    EXPECT_EQ(used, c.expectUsed);
    if (c.expectUsed > 0) {
      EXPECT_EQ(last, c.expectSecondData ? b : a);
    }
    if (!c.firstTaken && c.expectUsed == 1 && c.expectSecondData) {
      // Replacement keeps the first one's position and message handle, takes the second's time.
      EXPECT_EQ(lastSlot.buf.handle, firstHandle);
      EXPECT_EQ(lastSlot.buf.startTime.tv_usec, r2.startTime.tv_usec);
    }
    if (c.firstTaken && c.expectUsed == 2) {
      EXPECT_EQ(lastSlot.buf.delayTime, 500u);  // waits its delay
    }
  }
}

TEST_F(PoolTest, ReplacementLargerThanItsSlotIsBounded) {
  ASSERT_EQ(sendPreview(kStart, 0x11), 0);
  ASSERT_EQ(usedIndexes(), std::vector<int>{91});
  // 3000 bytes cannot go into the 2048-byte slot of the first request.
  ASSERT_EQ(sendPreview(kStart, 0x22, 3000), 0);
  std::vector<int> used = usedIndexes();
  ASSERT_EQ(used.size(), 1u);
  SESSION_SLOT s = queue.slotSnapshot(used[0]);
  EXPECT_GE(s.buf.capacity, 3024u);
  EXPECT_EQ(requestData(s), std::vector<uint8_t>(3000, 0x22));
}

// A pool costs no slot memory until a slot is taken (a device that never
// connects takes none); a slot's buffer, made then, is zeroed past what was
// written, and is zero again once the slot is free.
TEST_F(PoolTest, SlotsGetAZeroedBufferWhenFirstTakenAndNotBefore) {
  auto buffered = [&] {
    std::vector<int> out;
    for (int i = 0; i < QXSessionQueue::kSlotCount; ++i)
      if (queue.slotSnapshot(i).buf.data != nullptr) out.push_back(i);
    return out;
  };
  auto zeroFrom = [](const SESSION_SLOT& s, uint64_t from) {
    for (uint64_t i = from; i < s.buf.capacity; ++i)
      if (s.buf.data[i] != 0) return false;
    return true;
  };
  EXPECT_TRUE(buffered().empty());

  ASSERT_EQ(sendPreview(kStart, 0x5A), 0);
  ASSERT_EQ(buffered(), std::vector<int>{91});
  SESSION_SLOT s = queue.slotSnapshot(91);
  EXPECT_EQ(requestData(s), std::vector<uint8_t>(16, 0x5A));
  EXPECT_TRUE(zeroFrom(s, 24 + 16));

  std::vector<uint8_t> reply(40, 0x33);
  ASSERT_EQ(queue.QXSessionResponsed(reply.data(), uint32_t(reply.size())), 0);
  ASSERT_EQ(buffered(), (std::vector<int>{4, 91}));
  EXPECT_TRUE(zeroFrom(queue.slotSnapshot(4), 24 + 40));

  ASSERT_EQ(queue.QXSessionPop(91), 0);
  ASSERT_EQ(queue.QXSessionPop(4), 0);
  EXPECT_TRUE(zeroFrom(queue.slotSnapshot(91), 0));
  EXPECT_TRUE(zeroFrom(queue.slotSnapshot(4), 0));
  // Taken again, the slot keeps the buffer it has.
  ASSERT_EQ(sendPreview(kStart, 0x6B), 0);
  EXPECT_EQ(queue.slotSnapshot(91).buf.data, s.buf.data);
}

TEST_F(PoolTest, SequenceRunsOneTo255AndWrapsToOne) {
  for (int n = 1; n <= 300; ++n) {
    SESSION_BUF b = makeRequest(clock, 2001, 7);
    ASSERT_EQ(queue.QXSessionSnd(&b), 0);
    SESSION_SLOT s = queue.slotSnapshot(91);
    const uint32_t expectSeq = uint32_t((n - 1) % 255 + 1);
    ASSERT_EQ(s.buf.handle, (expectSeq << 24) | 7u) << "request " << n;
    ASSERT_EQ(queue.QXSessionPop(91), 0);
  }
}

TEST_F(PoolTest, NegativeHandleCountsAsZero) {
  SESSION_BUF b = makeRequest(clock, 2001, 0xFFFFFFFFu);
  ASSERT_EQ(queue.QXSessionSnd(&b), 0);
  EXPECT_EQ(queue.slotSnapshot(91).buf.handle, 1u << 24);
}

TEST_F(PoolTest, SlotSizingAndLimits) {
  struct Case {
    uint32_t cmd;
    uint64_t length;
    int expectRet;
    int expectIndex;
  };
  const Case cases[] = {
      {2001, 2024, 0, 91},    // fits a 2048-byte slot with its 24-byte header
      {2001, 2025, 0, 160},   // needs an 8192-byte slot
      {2001, 39996, 0, 168},  // the largest that fits
      {2001, 39997, -1, -1},  // no slot holds it
      {2001, 40020, -1, -1},  // refused outright
      {2113, 10, 0, 160},     // a command with an 8192-byte minimum
      {2087, 276, 0, 3},      // login: class 0 with a 40020-byte minimum
      {2116, 0, -1, -1},      // not in the generation-1 table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cmd << " " << c.length);
    std::vector<uint8_t> data(c.length, 0x5A);
    SESSION_BUF b = makeRequest(clock, c.cmd, 0, data.data(), c.length);
    EXPECT_EQ(queue.QXSessionSnd(&b), c.expectRet);
    std::vector<int> used = usedIndexes();
    if (c.expectIndex < 0) {
      EXPECT_TRUE(used.empty());
    } else {
      ASSERT_EQ(used, std::vector<int>{c.expectIndex});
      SESSION_SLOT s = queue.slotSnapshot(c.expectIndex);
      EXPECT_EQ(s.buf.length, c.length + 24);
      EXPECT_EQ(requestData(s), data);
      queue.QXSessionPop(c.expectIndex);
    }
  }
}

TEST_F(PoolTest, ClassZeroSpillsPastItsSlots) {
  for (int i = 0; i < 4; ++i) {
    SESSION_BUF b = makeRequest(clock, 2088);
    ASSERT_EQ(queue.QXSessionSnd(&b), 0);
  }
  EXPECT_EQ(usedIndexes(), (std::vector<int>{0, 1, 2, 3}));
  SESSION_BUF b = makeRequest(clock, 2088);
  ASSERT_EQ(queue.QXSessionSnd(&b), 0);
  EXPECT_EQ(queue.slotSnapshot(4).state, uint32_t(SESSION_SLOT_QUEUED));
}

TEST_F(PoolTest, RefusalsLeaveThePoolUntouched) {
  SESSION_BUF nullData = makeRequest(clock, 2001, 0, nullptr, 16);
  EXPECT_EQ(queue.QXSessionSnd(&nullData), -1);
  EXPECT_EQ(queue.QXSessionSnd(nullptr), -1);
  queue.setRunningForTest(false);
  SESSION_BUF ok = makeRequest(clock, 2001);
  EXPECT_EQ(queue.QXSessionSnd(&ok), -1);
  uint8_t msg[20] = {};
  EXPECT_EQ(queue.QXSessionResponsed(msg, 20), -1);
  EXPECT_TRUE(usedIndexes().empty());
  EXPECT_EQ(queue.QXSessionPop(0), -1);
  EXPECT_EQ(queue.QXSessionPop(178), -1);
  EXPECT_EQ(queue.QXSessionPop(-1), -1);
}

TEST_F(PoolTest, RepliesTakeSlotsFromFourUp) {
  uint8_t msg[40] = {};
  qx::putLE32(msg, 0x0ABCDEF0);
  qx::putLE32(msg + 12, 0x05000003);
  EXPECT_EQ(queue.QXSessionResponsed(msg, 19), -1);
  EXPECT_EQ(queue.QXSessionResponsed(nullptr, 40), -1);
  ASSERT_EQ(queue.QXSessionResponsed(msg, 40), 0);
  SESSION_SLOT s = queue.slotSnapshot(4);
  EXPECT_EQ(s.state, uint32_t(SESSION_SLOT_REPLY));
  EXPECT_EQ(s.buf.handle, 0x05000003u);
  EXPECT_EQ(s.buf.qxCmd, 0xFFFFFFFFu);
  EXPECT_EQ(s.buf.timeout, 4u);
  EXPECT_EQ(s.buf.length, 64u);
  // A reply larger than any slot is refused after its attempts.
  std::vector<uint8_t> big(39997, 0);
  EXPECT_EQ(queue.QXSessionResponsed(big.data(), uint32_t(big.size())), -1);
}

TEST_F(PoolTest, FindIndexByHandleMatchesAwaitingSlotsOnly) {
  SESSION_BUF b = makeRequest(clock, 2001, 9);
  ASSERT_EQ(queue.QXSessionSnd(&b), 0);
  const uint32_t h = queue.slotSnapshot(91).buf.handle;
  EXPECT_EQ(queue.QXSessionFindIndexByHandle(-1, h), -1);  // still queued
  ASSERT_TRUE(queue.tick());
  EXPECT_EQ(queue.QXSessionFindIndexByHandle(-1, h), 91);
  EXPECT_EQ(queue.QXSessionFindIndexByHandle(91, h), -1);
  EXPECT_EQ(queue.QXSessionFindIndexByHandle(-1, h + 1), -1);
}

}  // namespace
