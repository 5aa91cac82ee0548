// The device object with the real login, heartbeat and logout builders
// against the simulator's device side, in both protocol generations.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "DeviceTestSupport.h"
#include "Device/QalvexDevice.h"
#include "Protocol/QxCommand.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"

namespace {

using namespace std::chrono_literals;

// Runs one login scenario per table row against a simulated device. The row picks the simulator's
// login behaviour and the two values the client must show afterwards: its net version and the
// message id of its heartbeats. Device events reach the test through the event log, while silence
// is produced by moving a manual clock, so only replies and the close take real time.
struct Case {
  const char* name;
  qxsim::LoginBehaviour behaviour;
  int generation;
  uint32_t heartbeatId;
};

class DeviceLoginTest : public ::testing::TestWithParam<Case> {};

TEST_P(DeviceLoginTest, LogsInKeepsAliveAndLogsOut) {
  const Case& c = GetParam();
  qxsim::DeviceSimulator sim;
  qxsim::SimLoginDevice dev;
  dev.behaviour = c.behaviour;
  qxsim::serveLogin(sim, dev);
  qxsim::answerHeartbeats(sim);
  ASSERT_EQ(sim.start(), 0);

  EventLog events;
  // The device keeps pointers to the event log and this clock, so both are declared before it and
  // destroyed after it.
  DeviceTestClock clock;
  QalvexDeviceTiming t;
  t.lossIntervalMs = 1000;
  t.clock = &clock;
  QalvexDevice device(nullptr, t);
  DEVICE_OPEN_PARAM p{};
  std::strcpy(p.host, "127.0.0.1");
  std::strcpy(p.port, sim.portText().c_str());
  std::strcpy(p.user, dev.user.c_str());
  std::strcpy(p.password, dev.password.c_str());
  p.statusCallback = &EventLog::callback;
  p.statusContext = &events;
  ASSERT_EQ(device.deviceOpen(&p), 0);

  ASSERT_TRUE(events.waitCount(E_QX_CMD_LOGIN, 1, 10s));
  auto ev = events.snapshot();
  // waitCount() is satisfied by one or more events, so the exact count here is what catches a
  // login reported twice.
  ASSERT_EQ(events.count(E_QX_CMD_LOGIN), 1);
  EXPECT_EQ(ev[0].result, 0);
  EXPECT_TRUE(device.loggedIn());
  EXPECT_EQ(device.channelCount(), uint32_t(dev.channels));
  EXPECT_EQ(device.sessionQueue().QXSessionGetNetVersion(), c.generation);

  // Silence after the login: heartbeats in the generation's framing, each
  // answered, and no loss over twice the loss interval.
  for (size_t k = 1; k <= 4; ++k) {
    // A heartbeat is due once silence exceeds half the 1000 ms interval, so 501 ms triggers one.
    // Unanswered, two rounds would make 1002 ms of silence and raise a loss.
    clock.advanceMs(501);
    const auto end = std::chrono::steady_clock::now() + 5s;
    size_t sent = 0;
    while (std::chrono::steady_clock::now() < end) {
      sent = 0;
      for (const auto& m : sim.messages()) {
        if (m.header.msgId != c.heartbeatId) continue;
        ++sent;
        EXPECT_EQ(m.generation, c.generation);
      }
      // The clock stands still between rounds, so activity equal to its present time proves that
      // the answer to this round's heartbeat arrived. Leaving on the sent count alone could let
      // the next advance add to unanswered silence.
      if (sent >= k && device.lastActivityMs() == clock.nowMs()) break;
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(sent, k);
    ASSERT_EQ(device.lastActivityMs(), clock.nowMs()) << "heartbeat " << k << " answered";
  }
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 0);

  const auto c0 = std::chrono::steady_clock::now();
  device.deviceClose();
  EXPECT_LT(std::chrono::steady_clock::now() - c0, 2s);
  EXPECT_TRUE(sim.waitForMessage([](const qxsim::SimMessage& m) { return m.header.msgId == 2; }, 1s).has_value());
  EXPECT_FALSE(device.loggedIn());
  sim.stop();
}

INSTANTIATE_TEST_SUITE_P(Generations, DeviceLoginTest,
                         ::testing::Values(Case{"gen1", qxsim::LoginBehaviour::Generation1, 1, 106},
                                           Case{"gen2", qxsim::LoginBehaviour::Generation2, 2, 93}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
