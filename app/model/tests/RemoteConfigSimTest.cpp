// Device settings end to end: the model's device logged in to the simulated
// device on 127.0.0.1, in both protocol generations. Reads fill the caches,
// writes reach the device and the cache takes the written record; spoiled
// answers (wrong length, an error status, none at all) end as read failed
// or read timeout, the latter through the manual watch timer so that no
// test waits the six seconds; and a user change writes no password to the
// model's or the SDK's log.
#include <gtest/gtest.h>

#include <cstring>

#include "ModelTestSupport.h"
#include "QXDevice.h"
#include "simulator/SystemDeviceSide.h"

namespace {

using namespace std::chrono_literals;
using modeltest::pumpUntil;

constexpr uint32_t kDstReadV10 = 119, kDstReadV20 = 106;
constexpr uint32_t kRebootReadV10 = 114, kRebootReadV20 = 101;

class RemoteConfigSimTest : public modeltest::ModelFixture, public ::testing::WithParamInterface<int> {
 protected:
  static qxsim::SimLoginDevice loginFor(int generation) {
    qxsim::SimLoginDevice l;
    l.behaviour = generation == 2 ? qxsim::LoginBehaviour::Generation2 : qxsim::LoginBehaviour::Generation1;
    return l;
  }
  void SetUp() override {
    ModelFixture::SetUp();
    QXRemoteConfigTimer::setCurrent(timer);
    sim = std::make_unique<modeltest::SimDevice>(loginFor(GetParam()));
    side = std::make_unique<qxsim::SystemDeviceSide>(sim->sim);
    device = modeltest::deviceFor(*sim, "secret");
    ASSERT_TRUE(QXDeviceManager::shared().addDevice(device));
    modeltest::StatusTrail trail(*device);
    device->openAsync();
    ASSERT_TRUE(trail.waitForStatus(QXDeviceStatusOpenSuccess));
  }
  void TearDown() override {
    closeAllDevices();
    device.reset();
    ModelFixture::TearDown();
    side.reset();
    sim.reset();
    QXRemoteConfigTimer::setCurrent(nullptr);
  }

  // A request made the way the pages make it: on the device's queue.
  bool onQueue(const std::function<bool()>& request) {
    bool r = false;
    device->deviceRequestQueue().sync([&] { r = request(); });
    return r;
  }
  bool waitStatus(const std::function<int()>& status, int want) {
    return pumpUntil([&] { return status() == want; }, 10s);
  }
  uint32_t dstRead() const { return GetParam() == 2 ? kDstReadV20 : kDstReadV10; }

  std::shared_ptr<QXManualRemoteConfigTimer> timer = std::make_shared<QXManualRemoteConfigTimer>();
  std::unique_ptr<modeltest::SimDevice> sim;
  std::unique_ptr<qxsim::SystemDeviceSide> side;
  QXDevicePtr device;
};

TEST_P(RemoteConfigSimTest, ReadsFillTheCacheAndWritesReachTheDevice) {
  ASSERT_TRUE(onQueue([&] { return device->remoteGetDst(); }));
  ASSERT_TRUE(waitStatus([&] { return device->dstCfgStatus(); }, QXRemoteConfigStatusReadSuccess));
  ASSERT_NE(device->dstCfg(), nullptr);
  EXPECT_TRUE(device->dstCfg()->bEnable);
  EXPECT_EQ(device->dstCfg()->iOffset, 60);
  EXPECT_EQ(device->dstCfg()->iEndMonth, 10);

  ASSERT_TRUE(onQueue([&] { return device->remoteGetVersionInfo(); }));
  ASSERT_TRUE(waitStatus([&] { return device->versionInfoStatus(); }, QXRemoteConfigStatusReadSuccess));
  EXPECT_STREQ(device->versionInfo()->cFirmwareVer, "FW1.2.3");

  tagQX_AUTOREBOOT_CFG reboot{};
  reboot.bEnable = true;
  reboot.eDay = 7;
  reboot.iHour = 4;
  ASSERT_TRUE(onQueue([&] { return device->remoteWriteAutoRebootCfg(&reboot); }));
  ASSERT_TRUE(waitStatus([&] { return device->autoRebootCfgStatus(); }, QXRemoteConfigStatusWriteSuccess));
  // The cache holds the written record as soon as the status says so.
  ASSERT_NE(device->autoRebootCfg(), nullptr);
  EXPECT_EQ(std::memcmp(device->autoRebootCfg().get(), &reboot, sizeof reboot), 0);
  if (GetParam() == 2) {
    EXPECT_NE(side->documentV20(kRebootReadV20).find("<weekDay>Saturday</weekDay>"), std::string::npos);
  } else {
    EXPECT_EQ(side->recordV10(kRebootReadV10).at(8), 4);
  }
  ASSERT_TRUE(onQueue([&] { return device->remoteGetAutoRebootCfg(); }));
  ASSERT_TRUE(waitStatus([&] { return device->autoRebootCfgStatus(); }, QXRemoteConfigStatusReadSuccess));
  EXPECT_EQ(device->autoRebootCfg()->iHour, 4);
  EXPECT_EQ(device->autoRebootCfg()->eDay, 7);
}

TEST_P(RemoteConfigSimTest, SpoiledAnswersEndAsFailedOrTimedOut) {
  // Wrong length: the device's record is too short for the setting.
  if (GetParam() == 2) {
    side->setDocumentV20(kDstReadV20, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n</body>\n");
  } else {
    side->setRecordV10(kDstReadV10, qxsim::Bytes(8, 0));
  }
  ASSERT_TRUE(onQueue([&] { return device->remoteGetDst(); }));
  ASSERT_TRUE(waitStatus([&] { return device->dstCfgStatus(); }, QXRemoteConfigStatusReadFailed));
  EXPECT_EQ(device->dstCfg(), nullptr);

  // An error status.
  qxsim::SimReply refused;
  refused.status = 500;
  sim->sim.scriptReply(dstRead(), refused);
  ASSERT_TRUE(onQueue([&] { return device->remoteGetDst(); }));
  ASSERT_TRUE(waitStatus([&] { return device->dstCfgStatus(); }, QXRemoteConfigStatusReadFailed));
  EXPECT_EQ(device->dstCfg(), nullptr);

  // Silence: the watch times the read out after its six seconds.
  sim->sim.on(GetParam(), dstRead(), [](qxsim::SimConnection&, const qxsim::SimMessage&) {});
  auto dstReads = [&] {
    size_t n = 0;
    for (const auto& m : sim->sim.messages()) n += m.header.msgId == dstRead();
    return n;
  };
  const size_t before = dstReads();
  ASSERT_TRUE(onQueue([&] { return device->remoteGetDst(); }));
  ASSERT_TRUE(pumpUntil([&] { return dstReads() > before; }));
  timer->advance(5900ms);
  EXPECT_EQ(device->dstCfgStatus(), QXRemoteConfigStatusReading);
  timer->advance(100ms);
  EXPECT_EQ(device->dstCfgStatus(), QXRemoteConfigStatusReadTimeout);
  EXPECT_EQ(device->dstCfg(), nullptr);
}

TEST_P(RemoteConfigSimTest, AUserChangeLeavesNoPasswordInTheLog) {
  modeltest::CapturedLog log;
  tagQX_USER user{};
  std::strcpy(user.cUserName, "guest");
  std::strcpy(user.cPassword, "N3w-pass");
  ASSERT_TRUE(onQueue([&] { return device->remoteWriteModifyUser(&user); }));
  ASSERT_TRUE(waitStatus([&] { return device->userCfgStatus(); }, QXRemoteConfigStatusWriteSuccess));
  EXPECT_EQ(side->users()[1].password, "N3w-pass");
  tagQX_BootPWDState boot{true};
  ASSERT_TRUE(onQueue([&] { return device->remoteWriteBootPwdState(&boot); }));
  ASSERT_TRUE(waitStatus([&] { return device->bootPwdStateStatus(); }, QXRemoteConfigStatusWriteSuccess));
  ASSERT_TRUE(onQueue([&] { return device->remoteGetBootPwdState(); }));
  ASSERT_TRUE(waitStatus([&] { return device->bootPwdStateStatus(); }, QXRemoteConfigStatusReadSuccess));
  EXPECT_TRUE(device->bootPwdState()->bPwdState);
  const std::string text = log.text();
  for (const char* secret : {"N3w-pass", "guestpw", "admin123", "op-secret", "secret"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

INSTANTIATE_TEST_SUITE_P(Generations, RemoteConfigSimTest, ::testing::Values(1, 2));

}  // namespace
