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
  QalvexDeviceTiming t;
  t.lossIntervalMs = 1500;  // longer than the one-second steps of the stamped receive time
  t.logoutWaitMs = 100;
  QalvexDevice device(std::make_unique<IdlePollingLink>(), t);
  EventLog events;
  DEVICE_OPEN_PARAM p{};
  std::strcpy(p.host, "127.0.0.1");
  std::strcpy(p.port, "1");
  p.statusCallback = &EventLog::callback;
  p.statusContext = &events;
  ASSERT_EQ(device.deviceOpen(&p), 0);
  device.sessionDidLogin(1);
  const auto t0 = std::chrono::steady_clock::now();
  while (events.count(E_QX_CMD_RECONNECT) == 0 && std::chrono::steady_clock::now() - t0 < 5s)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(events.count(E_QX_CMD_RECONNECT), 1);
  device.deviceClose();
}

}  // namespace
