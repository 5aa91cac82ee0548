// The device object against the simulator over loopback: open, heartbeat and
// loss at scaled thresholds, and close with and without a logout that leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "DeviceTestSupport.h"
#include "Device/QalvexDevice.h"
#include "Net/NetMsgClient.h"
#include "Protocol/CommandTable.h"
#include "Protocol/NetMsgFrame.h"
#include "Session/SessionBuilders.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/SessionDeviceSide.h"
#include "util/ByteOrder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Stands in for the command builders: the row's message id, the request data as body.
int standInBuilder(NetMsgClient* client, SESSION_BUF* slot, int netVersion) {
  const SESSION_CMD_ENTRY* row = qx::findSessionCmd(slot->qxCmd, netVersion);
  if (row == nullptr || client == nullptr) return -1;
  const uint32_t msgId = (slot->step == row->steps || row->msgId2 == 0) ? row->msgId : row->msgId2;
  const uint64_t in = qx::getLE64(slot->data + 8);
  static thread_local uint8_t buf[40000];
  const int n = qx::writeMessageV10(buf, sizeof buf, msgId, slot->handle, slot->data + 24, size_t(in));
  if (n < 0) return -1;
  NET_MSG_DESC d{0, time(nullptr), 4, 40000, uint64_t(n), buf};
  if (client->netMsgSnd(&d) < 0) return -1;
  if (slot->step) slot->step--;
  return 0;
}

int neverSends(NetMsgClient*, SESSION_BUF*, int) { return -1; }

// The same in generation-2 framing (no Extension, the request data as payload).
int standInBuilderV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion) {
  const SESSION_CMD_ENTRY* row = qx::findSessionCmd(slot->qxCmd, netVersion);
  if (row == nullptr || client == nullptr) return -1;
  const uint64_t in = qx::getLE64(slot->data + 8);
  static thread_local uint8_t buf[40000];
  const int n = qx::writeMessageV20(buf, sizeof buf, row->msgId, slot->handle, {}, slot->data + 24, size_t(in));
  if (n < 0) return -1;
  NET_MSG_DESC d{0, time(nullptr), 4, 40000, uint64_t(n), buf};
  if (client->netMsgSnd(&d) < 0) return -1;
  if (slot->step) slot->step--;
  return 0;
}

class DeviceConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (QxBuilder b : {QxBuilder::LoginContinueV10, QxBuilder::LogoutContinueV10, QxBuilder::GetConfigContinueV10})
      saved_.push_back({b, qx::bindSessionBuilder(b, &standInBuilder)});
    saved_.push_back({QxBuilder::GetConfigContinueV20,
                      qx::bindSessionBuilder(QxBuilder::GetConfigContinueV20, &standInBuilderV20)});
    ASSERT_EQ(sim.start(), 0);
    std::memset(&param, 0, sizeof param);
    std::strcpy(param.host, "127.0.0.1");
    std::strcpy(param.port, sim.portText().c_str());
    std::strcpy(param.user, "admin");
    std::strcpy(param.password, "a-long-password-of-more-than-thirty-one-chars");
    param.statusCallback = &EventLog::callback;
    param.statusContext = &events;
  }
  void TearDown() override {
    device.reset();
    sim.stop();
    for (auto& [b, fn] : saved_) qx::bindSessionBuilder(b, fn);
  }
  void makeDevice(int64_t lossMs, int64_t logoutWaitMs = 400, const SessionClock* clock = nullptr) {
    QalvexDeviceTiming t;
    t.lossIntervalMs = lossMs;
    t.logoutWaitMs = logoutWaitMs;
    if (clock != nullptr) t.clock = clock;
    device = std::make_unique<QalvexDevice>(nullptr, t);
  }
  // True once pred holds; false after 5 s.
  template <class Pred>
  static bool eventually(Pred pred) {
    const auto end = Clock::now() + 5s;
    while (!pred()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // Waits until the receive loop has made a whole pass after now, so its
  // checks have seen the clock as it stands.
  bool receiveLoopLooked() {
    const uint64_t from = device->receivePasses();
    return eventually([&] { return device->receivePasses() >= from + 2; });
  }
  // Open and take the login as done (its reply processing lives elsewhere).
  void openLoggedIn() {
    ASSERT_EQ(device->deviceOpen(&param), 0);
    ASSERT_TRUE(sim.waitForMessage([](const qxsim::SimMessage& m) { return m.header.msgId == 1; }).has_value());
    device->sessionDidLogin(1);
  }
  size_t countId(uint32_t id) {
    size_t n = 0;
    for (const auto& m : sim.messages()) n += m.header.msgId == id;
    return n;
  }

  qxsim::DeviceSimulator sim;
  DEVICE_OPEN_PARAM param{};
  EventLog events;
  DeviceTestClock clock;  // outlives the device that reads it
  std::unique_ptr<QalvexDevice> device;
  std::vector<std::pair<QxBuilder, SessionBuilderFn>> saved_;
};

TEST_F(DeviceConnectionTest, OpenQueuesTheLoginRecord) {
  makeDevice(10000);
  ASSERT_EQ(device->deviceOpen(&param), 0);
  auto login = sim.waitForMessage([](const qxsim::SimMessage& m) { return m.header.msgId == 1; });
  ASSERT_TRUE(login.has_value());
  ASSERT_EQ(login->body.size(), 276u);
  EXPECT_STREQ(reinterpret_cast<const char*>(login->body.data() + 138), "admin");
  EXPECT_EQ(login->header.rspCode, QX_CLASS_V10);
  const auto t0 = Clock::now();
  device->deviceClose();  // not logged in: the connection just closes
  EXPECT_LT(Clock::now() - t0, 1500ms);
  EXPECT_EQ(device->deviceOpen(nullptr), -102);
}

TEST_F(DeviceConnectionTest, FailedOpenLeavesNothingRunning) {
  makeDevice(10000);
  std::strcpy(param.port, "1");  // nothing listens there
  EXPECT_EQ(device->deviceOpen(&param), -1);
  device->deviceClose();  // the facade closes after a failed open
  device.reset();
}

TEST_F(DeviceConnectionTest, SilentDeviceGetsHeartbeatThenLoss) {
  makeDevice(1000, 400, &clock);
  openLoggedIn();
  clock.advanceMs(500);  // not more than half the loss interval yet
  ASSERT_TRUE(receiveLoopLooked());
  EXPECT_EQ(countId(106), 0u);
  clock.advanceMs(1);
  ASSERT_TRUE(sim.waitForMessage([](const qxsim::SimMessage& m) { return m.header.msgId == 106; }, 5s).has_value());
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 0);
  clock.advanceMs(499);  // a whole interval of silence, not more than it
  ASSERT_TRUE(receiveLoopLooked());
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 0);
  clock.advanceMs(1);
  ASSERT_TRUE(events.waitCount(E_QX_CMD_RECONNECT, 1));
  auto ev = events.snapshot();
  EXPECT_EQ(ev.back().channel, -1);
  EXPECT_TRUE(ev.back().data.empty());
  // The loss repeats once per interval while the silence lasts.
  clock.advanceMs(900);
  ASSERT_TRUE(receiveLoopLooked());
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 1);
  clock.advanceMs(101);
  ASSERT_TRUE(events.waitCount(E_QX_CMD_RECONNECT, 2));
  ASSERT_TRUE(receiveLoopLooked());
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 2);
}

// A connection the device closed is reported lost at once, without the loss
// interval's silence (the test's clock stands still); then once per interval
// while it stays closed, and the thread still stops at close.
TEST_F(DeviceConnectionTest, ConnectionClosedByTheDeviceIsReportedLostAtOnce) {
  makeDevice(10000, 400, &clock);
  openLoggedIn();
  ASSERT_TRUE(sim.waitForClient());
  sim.closeClient();
  ASSERT_TRUE(events.waitCount(E_QX_CMD_RECONNECT, 1));
  ASSERT_TRUE(receiveLoopLooked());
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 1);
  clock.advanceMs(10001);
  ASSERT_TRUE(events.waitCount(E_QX_CMD_RECONNECT, 2));
  ASSERT_TRUE(receiveLoopLooked());
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 2);
  device->deviceClose();
}

TEST_F(DeviceConnectionTest, AnsweringDeviceIsNotLost) {
  qxsim::answerHeartbeats(sim);
  makeDevice(1000, 400, &clock);
  openLoggedIn();
  // Three heartbeats, each answered: twice the loss interval passes without a loss.
  for (size_t k = 1; k <= 4; ++k) {
    clock.advanceMs(501);
    ASSERT_TRUE(eventually([&] { return countId(106) >= k; })) << k;
    ASSERT_TRUE(eventually([&] { return device->lastActivityMs() == clock.nowMs(); })) << k;
  }
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 0);
}

TEST_F(DeviceConnectionTest, GenerationTwoConnectionKeepsAliveAndCarriesLiveData) {
  qxsim::answerHeartbeats(sim);
  SinkLog sinks;
  FakeSinkFactory factory(&sinks);
  makeDevice(1000, 400, &clock);
  device->setSinkFactory(&factory);
  openLoggedIn();
  // What a negotiated login does: both sides frame with the 24-byte header from now on.
  auto client = sim.waitForClient();
  ASSERT_TRUE(client);
  client->setGeneration(2);
  device->sessionQueue().link().setFramingVersion(2);
  device->sessionQueue().QXSessionSetNetVersion(2);
  STREAM_STATE& st = device->streamState(0, 0);  // the one channel of this login
  st.handle = 0;
  st.liveUser = 1;
  qxsim::Bytes desc(32, 0);
  std::memcpy(desc.data(), "1002", 4);
  qx::putLE32(desc.data() + 8, 1920);
  ASSERT_TRUE(client->sendMessage(3, 0x05000000u, 200, desc));
  ASSERT_TRUE(client->sendMessage(3, 0x05000000u, 200, qxsim::toBytes("frame-bytes")));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> l(sinks.m);
    return sinks.bytes == qxsim::toBytes("frame-bytes");
  }));
  for (size_t k = 1; k <= 3; ++k) {
    clock.advanceMs(501);
    ASSERT_TRUE(eventually([&] { return countId(93) >= k; })) << k;
    ASSERT_TRUE(eventually([&] { return device->lastActivityMs() == clock.nowMs(); })) << k;
  }
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 0);
  EXPECT_EQ(device->streamState(0, 0).opened, 1);
}

TEST_F(DeviceConnectionTest, LongRunningCommandSuspendsHeartbeatAndLoss) {
  makeDevice(1000, 400, &clock);
  openLoggedIn();
  device->beginLongTimeCmd();
  clock.advanceMs(2500);
  ASSERT_TRUE(receiveLoopLooked());
  EXPECT_EQ(countId(106), 0u);
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 0);
  device->sessionDidCompleteLongTimeCmd();
  EXPECT_EQ(device->longTimeCmdCount(), 0);
  // The silence counts from the end of the command.
  clock.advanceMs(700);
  ASSERT_TRUE(receiveLoopLooked());
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 0);
  clock.advanceMs(301);
  ASSERT_TRUE(events.waitCount(E_QX_CMD_RECONNECT, 1));
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 1);
}

// On the real clock an idle connection's receive thread sleeps until input
// comes or its next check falls due, not turning at the socket's silence
// limit; the heartbeat still leaves after half the loss interval and its
// answer is taken at once.
TEST_F(DeviceConnectionTest, IdleReceiveThreadRestsUntilTheHeartbeatIsDue) {
  qxsim::answerHeartbeats(sim);
  makeDevice(4000);
  const auto opened = Clock::now();
  openLoggedIn();
  const uint64_t passes = device->receivePasses();
  const int64_t active = device->lastActivityMs();
  ASSERT_TRUE(sim.waitForMessage([](const qxsim::SimMessage& m) { return m.header.msgId == 106; }, 6s).has_value());
  EXPECT_GE(Clock::now() - opened, 2000ms);
  // Turning at the silence limit would have made five passes by now.
  EXPECT_LE(device->receivePasses() - passes, 2u);
  ASSERT_TRUE(eventually([&] { return device->lastActivityMs() > active; }));
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 0);
}

// What ends the rest early: a generation switch, which waits for a receive
// to pass, and the close.
TEST_F(DeviceConnectionTest, SwitchAndCloseDoNotWaitOutTheRest) {
  makeDevice(10000);
  openLoggedIn();
  ASSERT_TRUE(sim.waitForClient());
  QXSessionQueue& queue = device->sessionQueue();
  const auto t0 = Clock::now();
  queue.setVersionSwitchWait(true);
  EXPECT_TRUE(queue.waitVersionSwitch(4000));
  EXPECT_LT(Clock::now() - t0, 1500ms);
  const auto t1 = Clock::now();
  device->deviceClose();
  EXPECT_LT(Clock::now() - t1, 1500ms);
}

TEST_F(DeviceConnectionTest, CloseSendsTheLogoutWithFullCredentials) {
  makeDevice(10000);
  openLoggedIn();
  const auto t0 = Clock::now();
  device->deviceClose();
  EXPECT_LT(Clock::now() - t0, 1500ms);
  EXPECT_FALSE(device->loggedIn());
  auto logout = sim.waitForMessage([](const qxsim::SimMessage& m) { return m.header.msgId == 2; }, 1s);
  ASSERT_TRUE(logout.has_value());
  ASSERT_EQ(logout->body.size(), 276u);
  EXPECT_STREQ(reinterpret_cast<const char*>(logout->body.data() + 138), "admin");
  // Not cut to 31 characters.
  EXPECT_STREQ(reinterpret_cast<const char*>(logout->body.data() + 202), param.password);
  EXPECT_EQ(logout->body[0], 0);  // nothing else of the login record
}

TEST_F(DeviceConnectionTest, CloseReturnsWhenTheLogoutNeverLeaves) {
  qx::bindSessionBuilder(QxBuilder::LogoutContinueV10, &neverSends);
  makeDevice(10000, 400);
  openLoggedIn();
  auto client = sim.waitForClient();
  ASSERT_TRUE(client);
  const auto t0 = Clock::now();
  device->deviceClose();
  const auto took = Clock::now() - t0;
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 2000ms);
  EXPECT_EQ(countId(2), 0u);
  // The connection is closed even so.
  for (int i = 0; i < 100 && !client->closed(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(client->closed());
}

}  // namespace
