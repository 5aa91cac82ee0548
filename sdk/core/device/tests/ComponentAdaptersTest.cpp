/*
 * Drives the stream, configuration and file-search components against a scripted device and checks
 * what reaches it. The fixture installs a fake device creator, opens a real handle through the
 * SDK, and each test then reads the fake's call log to see which calls arrived. Streams are used
 * directly as objects, while configuration and file search go through their sdk functions. The log
 * is shared by everything the fixture opens, so a test that counts calls depends on it being
 * cleared at the right moment.
 */
#include <gtest/gtest.h>

#include "FakeDevice.h"
#include "device/DeviceSessions.h"
#include "device/QalvexStreams.h"
#include "device/SurveillanceComponentFactory.h"

namespace {

// Both error values start at -9, so reading 0 afterwards shows that the factory wrote them.
TEST(ComponentFactory, OneInstanceAndErrorZero) {
  int32_t e1 = -9, e2 = -9;
  auto* a = SurveillanceComponentFactory::getInstance(&e1);
  auto* b = SurveillanceComponentFactory::getInstance(&e2);
  EXPECT_EQ(a, b);
  EXPECT_EQ(e1, 0);
  EXPECT_EQ(e2, 0);
  int32_t e = -9;
  std::unique_ptr<MediaStream> live(a->createLiveStream(nullptr, &e));
  EXPECT_NE(live, nullptr);
  EXPECT_EQ(e, 0);
}

// A logged-in fake device behind a real device handle.
class Adapters : public ::testing::Test {
 protected:
  // The factory member has already installed the fake creator by the time this runs, so the open
  // builds a FakeDevice. The log is cleared last to keep the calls made by opening out of the
  // tests' counts and exact lists.
  void SetUp() override {
    DEVICE_OPEN_PARAM p{};
    p.statusCallback = [](void*, DEVICE_STATUS_DESC) {};
    handle = sdkDeviceOpen(&p);
    ASSERT_NE(handle, nullptr);
    factory.log.clear();
  }
  // Runs before the fixture's members are destroyed, so the log the fake writes to while closing
  // still exists. A null handle left by a failed SetUp is ignored by the close.
  void TearDown() override { sdkDeviceClose(handle); }
  FakeDeviceFactory factory;
  DeviceSession* handle = nullptr;
};

// One row per stream kind. playbackSpec picks the record type handed to open, which takes an
// untyped pointer and so cannot detect a wrong one.
struct StreamCase {
  const char* name;
  MediaStream* (*make)();
  bool playbackSpec;
  const char* openCall;
  const char* closeCall;
  int32_t seekResult;
};

// Takes each stream through its whole life: refused before open, working while open, refused again
// after close. Only playback accepts a seek; live and record answer unsupported.
TEST_F(Adapters, StreamSlotsFollowTheirTable) {
  const StreamCase cases[] = {
      {"live", []() -> MediaStream* { return new QalvexLiveStream(); }, false, "liveStreamOpen", "liveStreamClose",
       E_QX_ERR_UNSUPPORTED},
      {"record", []() -> MediaStream* { return new QalvexRecordStream(); }, false, "localRecordOpen",
       "localRecordClose", E_QX_ERR_UNSUPPORTED},
      {"playback", []() -> MediaStream* { return new QalvexRemotePlaybackStream(); }, true, "playbackStreamOpen",
       "playbackStreamClose", 0},
  };
  for (const StreamCase& c : cases) {
    // Each row expects a count of exactly 1, so calls from the row before must not remain.
    factory.log.clear();
    std::unique_ptr<MediaStream> s(c.make());
    STREAM_OPEN_SPEC live{handle, {3, 0, 0, 0}, nullptr, nullptr};
    PLAYBACK_OPEN_SPEC pb{};
    pb.device = handle;
    pb.request.channel = 3;
    EXPECT_EQ(s->start(), -1) << c.name;  // nothing before open
    ASSERT_EQ(s->open(c.playbackSpec ? static_cast<void*>(&pb) : static_cast<void*>(&live)), 0) << c.name;
    EXPECT_EQ(factory.log.count(c.openCall), 1) << c.name;
    EXPECT_EQ(s->start(), 0);
    EXPECT_EQ(s->readFrame(nullptr), 0);
    EXPECT_EQ(s->flush(), 0);
    EXPECT_EQ(s->stop(), 0);
    EXPECT_EQ(s->seek(), c.seekResult) << c.name;
    EXPECT_EQ(s->close(), 0);
    EXPECT_EQ(s->close(), -1) << c.name;  // second close does nothing
    EXPECT_EQ(factory.log.count(c.closeCall), 1) << c.name;
    EXPECT_EQ(s->readFrame(nullptr), -1) << c.name;
    EXPECT_EQ(s->start(), -1) << c.name;
  }
}

// A stream without a device answers -1 to everything tried here. The last part uses a device that
// exists but refuses the open.
TEST_F(Adapters, OpensWithoutADeviceFailAndKeepNoDevice) {
  QalvexLiveStream live;
  STREAM_OPEN_SPEC noDevice{nullptr, {0, 0, 0, 0}, nullptr, nullptr};
  EXPECT_EQ(live.open(&noDevice), -1);
  EXPECT_EQ(live.open(nullptr), -1);
  EXPECT_EQ(live.setOption(0), -1);
  EXPECT_EQ(live.close(), -1);
  QalvexDownloadStream dl;
  EXPECT_EQ(dl.open(nullptr), -1);
  EXPECT_EQ(dl.readFrame(nullptr), -1);
  DOWNLOAD_OPEN_PARAM p{};
  p.device = handle;
  EXPECT_EQ(dl.open(&p), 0);
  EXPECT_EQ(dl.start(), 0);
  EXPECT_EQ(dl.stop(), 0);
  EXPECT_EQ(factory.log.count("downloadStreamStop"), 1);
  // A stream the device refuses keeps no device.
  FakeDeviceScript refusing;
  refusing.streamOpenResult = E_QX_ERR_BUSY;
  FakeDeviceLog log;
  // Declared after the log because the fake's destructor still writes to it, and locals are
  // destroyed in reverse order.
  FakeDevice dev(refusing, &log);
  DeviceSession session;
  session.device = &dev;
  STREAM_OPEN_SPEC spec{&session, {1, 0, 0, 0}, nullptr, nullptr};
  QalvexLiveStream refused;
  EXPECT_EQ(refused.open(&spec), E_QX_ERR_BUSY);
  // The fake answers 0 to a start, so -1 can only mean that the stream did not hold on to the
  // device.
  EXPECT_EQ(refused.start(), -1);
  // The device is a stack object, so the pointer is cleared before the session goes away.
  session.device = nullptr;
}

TEST_F(Adapters, ComponentsForwardToTheDevice) {
  CONFIG_OPEN_SPEC cs{handle};
  ConfigSession* config = sdkConfigOpen(&cs);
  ASSERT_NE(config, nullptr);
  // Kept on the heap because the record is about 50 KB.
  auto p = std::make_unique<CONFIG_PARAM>();
  EXPECT_EQ(sdkConfigRead(config, p.get()), 0);
  EXPECT_EQ(sdkConfigWrite(config, p.get()), 0);
  sdkConfigClose(config);
  RFS_OPEN_SPEC rs{handle};
  RFSSession* rfs = sdkRfsOpen(&rs);
  ASSERT_NE(rfs, nullptr);
  uint8_t request[104] = {};
  EXPECT_EQ(sdkRfsSearch(rfs, request), 0);
  sdkRfsClose(rfs);
  // Compared as a whole list, so an extra call or a different order fails as well. The opens leave
  // no entry of their own.
  std::vector<std::string> want = {"configRead", "configWrite", "configClose", "rfsSearch", "rfsClose"};
  EXPECT_EQ(factory.log.snapshot(), want);
}

}  // namespace
