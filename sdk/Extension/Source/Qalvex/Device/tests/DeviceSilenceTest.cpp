// Loss detection over a link whose receive time keeps moving while no message
// arrives, as an idle P2P session of the legacy generation does.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DeviceTestSupport.h"
#include "Device/QalvexDevice.h"
#include "Protocol/QxCommand.h"

namespace {

using namespace std::chrono_literals;

class IdlePollingLink : public OfflineLink {
 public:
  int connect(const char*, const char*, uint32_t) override { return 0; }
  int receive(uint8_t*, uint32_t*, uint32_t, int) override {
    std::this_thread::sleep_for(20ms);
    return -1;
  }
  time_t lastRecvTime() override { return time(nullptr); }  // stamped on every idle poll
};

TEST(DeviceSilence, IdlePollsDoNotHideALostDevice) {
  DeviceTestClock clock;
  QalvexDeviceTiming t;
  t.lossIntervalMs = 1500;  // longer than the one-second steps of the stamped receive time
  t.logoutWaitMs = 100;
  t.clock = &clock;
  QalvexDevice device(std::make_unique<IdlePollingLink>(), t);
  EventLog events;
  DEVICE_OPEN_PARAM p{};
  std::strcpy(p.host, "127.0.0.1");
  std::strcpy(p.port, "1");
  p.statusCallback = &EventLog::callback;
  p.statusContext = &events;
  ASSERT_EQ(device.deviceOpen(&p), 0);
  device.sessionDidLogin(1);
  // The link keeps stamping its receive time; only whole messages count.
  clock.advanceMs(1501);
  EXPECT_TRUE(events.waitCount(E_QX_CMD_RECONNECT, 1));
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 1);
  device.deviceClose();
}

}  // namespace
