// The device object's queries, channel count and copies.
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "QXNotifications.h"
#include "Settings.h"

namespace {

using namespace modeltest;

class DeviceObject : public ModelFixture {};

// An empty password and one equal to the factory setting both count as not safe. The setting is
// read when a device is created, so it is removed or set before each create().
TEST_F(DeviceObject, NewDevicesTakeTheDefaultsAndTheFactoryPasswordSetting) {
  Settings::remove(Settings::kFactoryDefaultPasswordKey);
  auto d = QXDevice::create();
  EXPECT_EQ(d->identify().size(), 36);
  EXPECT_EQ(d->connectType(), 1);
  EXPECT_EQ(d->user(), "admin");
  EXPECT_EQ(d->pass(), "");  // no built-in password
  EXPECT_TRUE(d->isNotSafe());
  EXPECT_EQ(d->pushHandle(), -1);
  EXPECT_EQ(d->channelInfoTable()[5].iChannel, 5);
  EXPECT_EQ(d->channelInfoTable()[5].eState, 1);
  EXPECT_EQ(d->deviceStatus(), QXDeviceStatusClosed);
  Settings::setValue(Settings::kFactoryDefaultPasswordKey, "factory-9");
  auto e = QXDevice::create();
  EXPECT_EQ(e->pass(), "factory-9");
  EXPECT_TRUE(e->isNotSafe());
  e->setPass("mine");
  EXPECT_FALSE(e->isNotSafe());
  // Cleared again so that later tests do not create devices with "factory-9".
  Settings::remove(Settings::kFactoryDefaultPasswordKey);
  EXPECT_EQ(QXDevice::stringWithDeviceType(0), "IP/Domain");
  EXPECT_EQ(QXDevice::stringWithDeviceType(1), "P2P");
  EXPECT_TRUE(QXDevice::stringWithDeviceType(2).isEmpty());
  d->setName(QString(300, QChar(0x6d4b)));  // 900 bytes of UTF-8
  EXPECT_LE(d->name().toUtf8().size(), 255);
  // The character takes 3 bytes in UTF-8, so a 255-byte name holds 255 / 3 = 85 of them.
  EXPECT_EQ(d->name().size(), 85);
}

// A key decides when both devices have it; if either side lacks it, the next key is tried. In the
// second row one MAC is missing, so the equal UIDs make the devices the same although host and
// port differ.
TEST_F(DeviceObject, SameHostComparesMacThenUidThenAddress) {
  struct Case {
    const char *macA, *uidA, *hostA, *portA, *macB, *uidB, *hostB, *portB;
    bool same;
  };
  const Case cases[] = {
      {"m1", "u1", "h", "1", "m2", "u1", "h", "1", false},  // both MACs decide
      {"m1", "u1", "h", "1", "", "u1", "x", "2", true},     // one MAC: the UIDs decide
      {"", "u1", "h", "1", "", "u2", "h", "1", false},
      {"", "", "h", "1", "", "u2", "h", "1", true},  // one UID: the address decides
      {"", "", "h", "1", "", "", "h", "2", false},
  };
  for (const Case& c : cases) {
    auto a = QXDevice::create(), b = QXDevice::create();
    a->setMac(c.macA), a->setUid(c.uidA), a->setHost(c.hostA), a->setPort(c.portA);
    b->setMac(c.macB), b->setUid(c.uidB), b->setHost(c.hostB), b->setPort(c.portB);
    EXPECT_EQ(a->isSameHostWith(b.get()), c.same) << c.macA << c.uidA << " / " << c.macB << c.uidB;
  }
  // A null device is accepted and matches nothing.
  EXPECT_FALSE(QXDevice::create()->isSameHostWith(nullptr));
}

TEST_F(DeviceObject, ChannelCountIsClampedKeepsItsChannelsAndPostsOnChangeOnly) {
  auto d = QXDevice::create();
  QXDeviceManager::shared().addDevice(d);
  // The log is narrowed to this device, so changes posted for other devices are not counted.
  NotificationLog notes({QXNotification::DeviceMessageDidChannged}, d.get());
  d->resetChannelsNumber(40);
  EXPECT_EQ(d->channelCount(), 32);
  auto first = d->channelAt(0), third = d->channelAt(2);
  d->resetChannelsNumber(32);  // unchanged: nothing
  d->resetChannelsNumber(3);
  EXPECT_EQ(d->channelCount(), 3);
  EXPECT_EQ(d->channelAt(0), first);
  EXPECT_EQ(d->channelAt(2), third);
  // A negative count is clamped to 0, and a device without channels is not available.
  d->resetChannelsNumber(-5);
  EXPECT_EQ(d->channelCount(), 0);
  EXPECT_FALSE(d->available());
  EXPECT_EQ(notes.count(QXNotification::DeviceMessageDidChannged), 0);  // on the main queue
  // The three changes are 0 to 32, 32 to 3 and 3 to 0. The repeated 32 adds none, and nothing
  // arrives until the main queue is pumped here.
  ASSERT_TRUE(pumpUntil([&] { return notes.count(QXNotification::DeviceMessageDidChannged) == 3; }));
  d->resetChannelsNumber(1);
  EXPECT_TRUE(d->isIPC());
}

}  // namespace

namespace {

TEST(DeviceObjectDeathTest, OpenAndCloseOffTheDeviceQueueAreRefused) {
  // This style runs the dying statement in a freshly started copy of the test program instead of a
  // plain fork, which matters in a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto d = QXDevice::create();
  // The second argument is a pattern that must occur in what the dying process writes to stderr,
  // so a death for some other reason does not pass.
  EXPECT_DEATH(d->open(), "deviceRequestQueue");
  EXPECT_DEATH(d->close(), "deviceRequestQueue");
  d->deviceRequestQueue().sync([&] { d->close(); });  // on the queue: fine
}

}  // namespace
