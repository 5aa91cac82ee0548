// The device object over the whole stack (default factory, the maker's device
// object, the transport) against the loopback simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "device/QalvexComponentFactory.h"
#include "device/QalvexDeviceOps.h"
#include "device/SurveillanceComponentFactory.h"
#include "device/SurveillanceDevice.h"
#include "oscl/Socket.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(DefaultFactory, MakesTheMakersDeviceObject) {
  QalvexComponentFactory::resetCreators();
  int32_t error = -9;
  Device* d = SurveillanceComponentFactory::getInstance(nullptr)->createDevice(nullptr, &error);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_NE(dynamic_cast<QalvexDeviceOps*>(d), nullptr);
  delete d;
}

TEST(SurveillanceDeviceLoopback, RefusedPortFailsAtOnce) {
  QalvexComponentFactory::resetCreators();
  std::string port;
  {
    oscl::ServerStreamSocket probe;
    ASSERT_EQ(probe.listen("127.0.0.1", "0"), 0);
    port = std::to_string(probe.localPort());
  }
  SurveillanceDevice dev;
  auto t0 = Clock::now();
  EXPECT_EQ(dev.open(0, "127.0.0.1", port.c_str(), "admin", "pw", 0, nullptr, nullptr), E_QX_ERR_FAILED);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));  // not the whole connect time-out
  EXPECT_FALSE(dev.isOpened());
}

}  // namespace
