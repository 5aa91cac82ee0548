#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "NetTestSupport.h"
#include "simulator/DeviceSimulator.h"

namespace {

using namespace nettest;
using namespace std::chrono_literals;

// The queue alone: the send thread is not started, so slots stay queued.
TEST(NetMsgSendQueue, SlotChoiceByLength) {
  struct Case {
    std::vector<size_t> lengths;  // queued in order
    std::vector<int> slots;       // expected results
  } cases[] = {
      {{20}, {0}},
      {{600}, {5}},
      {{512, 513}, {0, 5}},
      {{3000}, {7}},
      {{2048, 2049}, {5, 7}},
      {{39999}, {7}},
      {{100, 100, 100, 100, 100, 100, 100, 100}, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    NetMsgClient client;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      Bytes m = request(3, c.lengths[i]);
      NET_MSG_DESC d = descFor(m, time(nullptr));
      EXPECT_EQ(client.netMsgSnd(&d), c.slots[i]) << "length " << c.lengths[i];
    }
  }
}

TEST(NetMsgSendQueue, RefusalsAndAFullQueue) {
  NetMsgClient client;
  EXPECT_EQ(client.netMsgSnd(nullptr), -1);
  Bytes shortMsg = request(3, 20);
  NET_MSG_DESC d = descFor(shortMsg, time(nullptr));
  d.length = 19;
  EXPECT_EQ(client.netMsgSnd(&d), -1);
  d.length = 20;
  d.data = nullptr;
  EXPECT_EQ(client.netMsgSnd(&d), -1);

  // 40000 bytes or more can never be sent: refused at once, nothing queued.
  for (size_t len : {size_t(40000), size_t(40020)}) {
    Bytes big(len, 0);
    NET_MSG_DESC bd = descFor(big, time(nullptr));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(client.netMsgSnd(&bd), -1) << len;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);
  }
  EXPECT_EQ(client.slotState(7), NET_SLOT_FREE);

  Bytes a = request(3, 3000);
  NET_MSG_DESC da = descFor(a, time(nullptr));
  ASSERT_EQ(client.netMsgSnd(&da), 7);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(client.netMsgSnd(&da), -1) << "the only large slot is taken";
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 290ms) << "three 100 ms waits before giving up";
}

class NetMsgSendThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sim.start(), 0);
    failures.attach(client);
    client.setDelegate(&delegate);
  }
  void TearDown() override { client.stop(); }
  void connect() { ASSERT_EQ(client.netConnect("127.0.0.1", sim.portText().c_str(), 2), 0); }
  int queue(Bytes m, int64_t queueTime = time(nullptr)) {
    NET_MSG_DESC d = descFor(m, queueTime);
    return client.netMsgSnd(&d);
  }
  // The send thread frees a slot after its write returns, which can be after
  // the simulator already holds the bytes.
  bool slotsFreed() {
    return eventually([&] {
      for (int i = 0; i < NetMsgClient::kSlotCount; ++i)
        if (client.slotState(i) != NET_SLOT_FREE) return false;
      return true;
    });
  }
  template <class Pred>
  static bool eventually(Pred pred, std::chrono::milliseconds limit = 2s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  qxsim::DeviceSimulator sim;
  NetMsgClient client;
  RecordingDelegate delegate;
  FailureLog failures;
};

TEST_F(NetMsgSendThreadTest, SendsEveryQueuedMessageInTurn) {
  connect();
  // 39990 bytes fits the largest slot and must leave like any other message.
  const size_t lengths[] = {28, 600, 39990, 20, 2048};
  for (size_t i = 0; i < std::size(lengths); ++i) ASSERT_GE(queue(request(uint32_t(100 + i), lengths[i], uint32_t(i))), 0);
  ASSERT_EQ(client.start(), 0);
  ASSERT_TRUE(sim.waitForMessages(5));
  auto msgs = sim.messages();
  ASSERT_EQ(msgs.size(), 5u);
  std::vector<uint32_t> ids;
  for (const auto& m : msgs) {
    ids.push_back(m.header.msgId);
    EXPECT_EQ(m.body.size() + 20, lengths[m.header.msgId - 100]);
    EXPECT_EQ(m.header.msgHandle, m.header.msgId - 100);
  }
  // In the order they were queued, not in the order of their slots.
  EXPECT_EQ(ids, (std::vector<uint32_t>{100, 101, 102, 103, 104}));
  EXPECT_TRUE(failures.snapshot().empty());
  EXPECT_TRUE(slotsFreed());
}

// Messages leave in the order they were queued, whatever slots their lengths
// and the slot taken last put them in. Each case, on a transport of its own,
// queues some messages, lets the send thread send them and stops it, then
// queues the rest and starts it again, so that these all wait together.
TEST_F(NetMsgSendThreadTest, MessagesLeaveInTheOrderTheyWereQueued) {
  struct Case {
    const char* name;
    std::vector<size_t> before;   // sent first
    std::vector<size_t> waiting;  // then queued together
  } cases[] = {
      {"a short message after a long one", {}, {600, 28}},
      // The recording's preview start went from slot 0; its stop takes slot 0
      // again and the live view's start slot 1, the one after the slot taken last.
      {"a preview stop and the next start", {32}, {32, 32}},
      {"a PTZ move, its stop and the next move", {32, 32}, {32, 32, 32}},
      {"lengths of every slot size, mixed", {32}, {2048, 600, 20, 39990, 28}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.clearMessages();
    NetMsgClient transport;
    failures.attach(transport);
    ASSERT_EQ(transport.netConnect("127.0.0.1", sim.portText().c_str(), 2), 0);
    uint32_t id = 100;
    auto queueAll = [&](const std::vector<size_t>& lengths, std::vector<uint32_t>* ids) {
      for (size_t len : lengths) {
        Bytes m = request(id, len);
        NET_MSG_DESC d = descFor(m, time(nullptr));
        ASSERT_GE(transport.netMsgSnd(&d), 0) << "length " << len;
        if (ids) ids->push_back(id);
        ++id;
      }
    };
    queueAll(c.before, nullptr);
    ASSERT_EQ(transport.start(), 0);
    ASSERT_TRUE(sim.waitForMessages(c.before.size()));
    transport.stop();  // joined: every slot it took is free again
    std::vector<uint32_t> want;
    queueAll(c.waiting, &want);
    ASSERT_EQ(transport.start(), 0);
    ASSERT_TRUE(sim.waitForMessages(c.before.size() + c.waiting.size()));
    transport.stop();
    std::vector<uint32_t> got;
    for (const auto& m : sim.messages())
      if (m.header.msgId >= 100 + c.before.size()) got.push_back(m.header.msgId);
    EXPECT_EQ(got, want);
  }
  EXPECT_TRUE(failures.snapshot().empty());
}

TEST_F(NetMsgSendThreadTest, LogoutNotifiesTheDelegateOnTheSendThread) {
  connect();
  ASSERT_EQ(client.start(), 0);
  ASSERT_GE(queue(request(2, 20 + 1792)), 0);
  ASSERT_TRUE(sim.waitForMessages(1));
  EXPECT_TRUE(eventually([&] { return delegate.logouts > 0; }));
  EXPECT_EQ(delegate.logouts, 1);
  EXPECT_NE(delegate.logoutThread, std::this_thread::get_id());
  // Nothing follows the logout on that connection: the device would refuse it.
  ASSERT_GE(queue(request(3, 20, 0x01000004u)), 0);
  ASSERT_TRUE(failures.waitFor(1));
  const auto r = failures.snapshot();
  EXPECT_EQ(r[0].reason, NetSendFailure::AfterLogout);
  EXPECT_EQ(r[0].msgHandle, 0x01000004u);
  EXPECT_EQ(delegate.logouts, 1) << "only message id 2 is a logout";
  // A new connection carries messages again.
  client.stop();
  connect();
  ASSERT_EQ(client.start(), 0);
  ASSERT_GE(queue(request(3, 20)), 0);
  ASSERT_TRUE(sim.waitForMessages(2));
  EXPECT_EQ(sim.messages().back().header.msgId, 3u);
}

// Messages the queue accepted are sent or reported, never dropped in silence.
TEST_F(NetMsgSendThreadTest, UnsendableMessagesAreReported) {
  // Not connected: the write fails and the failure names the message.
  ASSERT_EQ(queue(request(44, 64, 0x01000003u)), 0);
  ASSERT_EQ(client.start(), 0);
  ASSERT_TRUE(failures.waitFor(1));
  auto r = failures.snapshot();
  EXPECT_EQ(r[0].reason, NetSendFailure::SendFailed);
  EXPECT_EQ(r[0].msgId, 44u);
  EXPECT_EQ(r[0].msgHandle, 0x01000003u);
  EXPECT_EQ(client.slotState(0), NET_SLOT_FREE);
}

TEST_F(NetMsgSendThreadTest, StaleMessagesAreReportedNotSent) {
  connect();
  const time_t base = time(nullptr);
  std::atomic<time_t> clock{base};
  client.setClockForTesting([&] { return clock.load(); });
  ASSERT_EQ(queue(request(56, 40, 0x02000001u), base), 0);
  ASSERT_EQ(queue(request(57, 40, 0x02000002u), base + 9), 1);
  clock = base + 10;  // the first waited 10 s (time-out 4); the second only 1 s
  ASSERT_EQ(client.start(), 0);
  ASSERT_TRUE(failures.waitFor(1));
  ASSERT_TRUE(sim.waitForMessages(1));
  // Both slots dealt with: nothing more is reported. The sweep runs before a
  // send, so a stale message sent even so would have come first.
  ASSERT_TRUE(slotsFreed());
  const auto r = failures.snapshot();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].reason, NetSendFailure::Stale);
  EXPECT_EQ(r[0].msgId, 56u);
  EXPECT_EQ(r[0].msgHandle, 0x02000001u);
  const auto msgs = sim.messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].header.msgId, 57u);
}

TEST_F(NetMsgSendThreadTest, DestructionStopsTheSendThread) {
  connect();
  auto other = std::make_unique<NetMsgClient>();
  ASSERT_EQ(other->netConnect("127.0.0.1", sim.portText().c_str(), 2), 0);
  ASSERT_EQ(other->start(), 0);
  Bytes m = request(3, 20);
  NET_MSG_DESC d = descFor(m, time(nullptr));
  ASSERT_GE(other->netMsgSnd(&d), 0);
  ASSERT_TRUE(sim.waitForMessages(1));
  other.reset();  // joins its thread; ASan would catch a thread left touching freed slots
  SUCCEED();
}

// The send thread sleeps while nothing is queued: each message queued while it
// waits must wake it, a burst must leave whole, and a stop must end the wait.
TEST_F(NetMsgSendThreadTest, MessagesQueuedWhileTheThreadWaitsLeave) {
  connect();
  ASSERT_EQ(client.start(), 0);
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(eventually([&] { return client.isWaitingForWorkForTesting(); })) << "before message " << i;
    ASSERT_GE(queue(request(200 + i, 32, i)), 0);
    ASSERT_TRUE(sim.waitForMessages(i + 1)) << "message " << i << " stayed queued";
  }
  for (uint32_t i = 0; i < NetMsgClient::kSlotCount; ++i) ASSERT_GE(queue(request(300 + i, 20, i)), 0);
  ASSERT_TRUE(sim.waitForMessages(3 + NetMsgClient::kSlotCount));
  EXPECT_TRUE(failures.snapshot().empty());
  client.stop();
  EXPECT_FALSE(client.isRunning());
}

}  // namespace
