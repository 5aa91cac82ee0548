// The device object over a P2P session (the test fake of the P2P libraries):
// the login leaves through the session, and the loss interval is the P2P one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "DeviceTestSupport.h"
#include "Device/QalvexDevice.h"
#include "p2p/testing/FakeP2P.h"

namespace {

using namespace std::chrono_literals;

TEST(DeviceP2P, LoginLeavesThroughTheSessionAndLossWaitsTwentySeconds) {
  p2pfake::reset();
  QalvexDeviceTiming t;
  t.logoutWaitMs = 100;
  QalvexDevice device(nullptr, t);
  EXPECT_EQ(device.lossIntervalMs(), 10000);  // TCP until opened over P2P
  EventLog events;
  DEVICE_OPEN_PARAM p{};
  std::strcpy(p.host, "ABCD-123456-EFGHIJKLMN");  // 20 characters or more: library B
  std::strcpy(p.user, "admin");
  p.useP2P = 1;
  p.statusCallback = &EventLog::callback;
  p.statusContext = &events;
  ASSERT_EQ(device.deviceOpen(&p), 0);
  EXPECT_EQ(device.lossIntervalMs(), 20000);
  EXPECT_EQ(p2pfake::lastUid(), p.host);
  const int32_t stream = p2pfake::lastSession(p2pfake::Lib::B);
  std::vector<uint8_t> sent;
  for (int i = 0; i < 200 && sent.size() < 20; ++i) {
    sent = p2pfake::written(p2pfake::Lib::B, stream);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(sent.size(), 20u);
  EXPECT_EQ(qx::getLE32(sent.data()), 0x0ABCDEF0u);
  EXPECT_EQ(qx::getLE32(sent.data() + 4), 1u);  // the login's first message
  device.deviceClose();
  p2pfake::reset();
}

}  // namespace
