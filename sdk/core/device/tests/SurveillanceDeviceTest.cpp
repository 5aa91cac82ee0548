/*
 * Checks login, PTZ, configuration, seek, playback and download calls of the device object against
 * a scripted fake. A script sets how the fake answers, and the factory's log keeps the calls and
 * records that reached it. The factory is not passed to the device object, so a test builds it
 * before calling open. Most calls need a login, and PTZ and configuration also need their own
 * session opened first. A refused call is checked by its result and often by the absence of a log
 * entry.
 */
#include "device/SurveillanceDevice.h"

#include <gtest/gtest.h>

#include <cstring>

#include "FakeDevice.h"

namespace {

// Keeps a copy of each status event passed to the callback; the context given to open must point
// to this object. The mutex is needed because events can come from the device's thread while the
// test runs.
struct Events {
  std::mutex m;
  std::vector<DEVICE_STATUS_DESC> seen;
  static void proc(void* ctx, DEVICE_STATUS_DESC ev) {
    auto* self = static_cast<Events*>(ctx);
    std::lock_guard<std::mutex> lock(self->m);
    self->seen.push_back(ev);
  }
};

// One row of the login table: what the fake answers and what open must make of it. The channel
// count is -1 in the rows where login fails.
struct LoginCase {
  const char* name;
  bool answer;
  int32_t result;
  uint64_t length;
  int expected;
  int32_t maxChannels;  // after the open
};

class SurveillanceDeviceLogin : public ::testing::TestWithParam<LoginCase> {};

// Open blocks until the login event arrives or the wait runs out, so its result can be checked
// directly afterwards.
TEST_P(SurveillanceDeviceLogin, ResultFollowsTheLoginEvent) {
  const LoginCase& c = GetParam();
  FakeDeviceScript script;
  script.answerLogin = c.answer;
  script.loginResult = c.result;
  script.loginLength = c.length;
  script.channelCount = 8;
  FakeDeviceFactory factory(script);
  Events events;
  SurveillanceDevice dev;
  // The arguments are the number of polls and the sleep between them in milliseconds. Without an
  // answer the wait is about 5 x 10 = 50 ms; with one, up to 10 seconds are allowed, so a slow
  // machine does not cause a false time-out.
  dev.setLoginWait(c.answer ? 1000 : 5, 10);
  EXPECT_EQ(dev.open(0, "127.0.0.1", "9000", "admin", "secret", 0, &Events::proc, &events), c.expected) << c.name;
  EXPECT_EQ(dev.getMaxChannels(), c.maxChannels) << c.name;
  EXPECT_EQ(dev.isOpened(), c.expected == 0) << c.name;
  // A failed login closes the device handle it got, joining the device's threads.
  EXPECT_EQ(factory.log.count("deviceClose"), c.expected == 0 ? 0 : 1) << c.name;
  // The caller gets the event with its raw values even when login fails: result 5 is seen here
  // while open returns E_QX_ERR_LOGIN_TIMEOUT.
  if (c.answer) {
    std::lock_guard<std::mutex> lock(events.m);
    ASSERT_EQ(events.seen.size(), 1u) << c.name;
    EXPECT_EQ(events.seen[0].cmd, QX_CMD_LOGIN);
    EXPECT_EQ(events.seen[0].result, c.result);
    EXPECT_EQ(events.seen[0].length, c.length);
  }
  dev.close();
  EXPECT_EQ(factory.log.alive.load(), 0) << c.name;
}

// Result 0 alone is not a login: the data length must match exactly, so both 136 and one byte too
// many fail. Result 5 and a missing answer give the same error. The 8 channels come from the
// script.
INSTANTIATE_TEST_SUITE_P(
    Table, SurveillanceDeviceLogin,
    ::testing::Values(LoginCase{"logged in", true, 0, QX_LOGIN_RESULT_SIZE, 0, 8},
                      LoginCase{"session timed out", true, 5, 0, E_QX_ERR_LOGIN_TIMEOUT, -1},
                      LoginCase{"refused", true, 10, 0, E_QX_ERR_LOGIN_REFUSED, -1},
                      LoginCase{"failed", true, 19, 0, E_QX_ERR_FAILED, -1},
                      LoginCase{"short login data", true, 0, 136, E_QX_ERR_FAILED, -1},
                      LoginCase{"long login data", true, 0, QX_LOGIN_RESULT_SIZE + 1, E_QX_ERR_FAILED, -1},
                      LoginCase{"no answer in time", false, 0, 0, E_QX_ERR_LOGIN_TIMEOUT, -1}),
    [](const ::testing::TestParamInfo<LoginCase>& i) {
      std::string n = i.param.name;
      // Test names may hold only letters, digits and underscores, so "logged in" becomes
      // "logged_in". The rows need distinct names after this change. The cast keeps isalnum
      // defined for negative char values.
      for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Long texts are cut and still terminated, and the open goes on: 300 characters of host become
// 127, and 13 digits of port become 9.
TEST(SurveillanceDevice, FillsTheOpenRecordAndCutsLongTexts) {
  FakeDeviceFactory factory;
  SurveillanceDevice dev;
  std::string longHost(300, 'h');
  EXPECT_EQ(dev.open(7, longHost.c_str(), "1234567890123", "user", "pw", 2, nullptr, nullptr), 0);
  const DEVICE_OPEN_PARAM& p = factory.log.openParam;
  EXPECT_EQ(strlen(p.host), 127u);
  EXPECT_STREQ(p.port, "123456789");
  EXPECT_STREQ(p.user, "user");
  EXPECT_EQ(p.useP2P, 0);  // only exactly 1 selects P2P
  EXPECT_EQ(p.reserved, 7u);
  EXPECT_EQ(p.reserved2, 0u);
  // The device object registers itself for status events, not the caller's context, which is null
  // here. It must therefore stay at its address while the device is open.
  EXPECT_EQ(p.statusContext, &dev);
  // Already logged in: no second login.
  EXPECT_EQ(dev.open(0, "x", "1", "u", "p", 1, nullptr, nullptr), 0);
  EXPECT_EQ(factory.log.count("deviceOpen"), 1);
  dev.close();
  EXPECT_FALSE(dev.isOpened());
  EXPECT_EQ(dev.getMaxChannels(), 16);  // kept after close
  EXPECT_EQ(dev.loginState(), SurveillanceDevice::kIdle);
}

// One poll with a 200 ms sleep, and a refusal after 20 ms: the login state has to be looked at
// again after the last sleep, before a time-out is reported.
TEST(SurveillanceDevice, FailureInTheLastPollIsAFailureNotATimeout) {
  FakeDeviceScript script;
  script.loginResult = 19;
  script.loginDelayMs = 20;
  FakeDeviceFactory factory(script);
  SurveillanceDevice dev;
  dev.setLoginWait(1, 200);  // the answer lands during the only sleep
  EXPECT_EQ(dev.open(0, "h", "1", "u", "p", 0, nullptr, nullptr), E_QX_ERR_FAILED);
}

// A count of 100000 does not fail the login; it is lowered to the limit.
TEST(SurveillanceDevice, ChannelCountFromTheDeviceIsBounded) {
  FakeDeviceScript script;
  script.channelCount = 100000;
  FakeDeviceFactory factory(script);
  SurveillanceDevice dev;
  EXPECT_EQ(dev.open(0, "h", "1", "u", "p", 0, nullptr, nullptr), 0);
  EXPECT_EQ(dev.getMaxChannels(), QX_MAX_CHANNELS);
  dev.close();
}

// Open returns the general failure, while the last error keeps the precise cause. The handle is
// closed even though its open failed, and the thread must have ended before the object is freed.
TEST(SurveillanceDevice, FailedDeviceOpenReportsFailureAndStopsItsThreads) {
  FakeDeviceScript script;
  script.openResult = E_QX_ERR_NO_MEMORY;
  script.loginDelayMs = 50;  // the device's thread is still running when the open fails
  FakeDeviceFactory factory(script);
  SurveillanceDevice dev;
  EXPECT_EQ(dev.open(0, "h", "1", "u", "p", 0, nullptr, nullptr), E_QX_ERR_FAILED);
  EXPECT_EQ(sdkGetLastError(), E_QX_ERR_NO_MEMORY);
  EXPECT_EQ(factory.log.count("deviceClose"), 1);
  EXPECT_FALSE(factory.log.freedWhileThreadRan.load());
  EXPECT_EQ(factory.log.alive.load(), 0);
  EXPECT_EQ(dev.loginState(), SurveillanceDevice::kWaiting);  // until the next open or close
}

// The creators are shared by the whole process, so they are reset at the end. The checks before
// that are non-fatal, so a failed one does not skip the reset.
TEST(SurveillanceDevice, NoDeviceObjectInTheFactoryFails) {
  QalvexComponentFactory::Creators c;
  c.device = [](void*) -> Device* { return nullptr; };
  QalvexComponentFactory::setCreators(c);
  SurveillanceDevice dev;
  EXPECT_EQ(dev.open(0, "h", "1", "u", "p", 0, nullptr, nullptr), E_QX_ERR_FAILED);
  EXPECT_EQ(sdkGetLastError(), E_QX_ERR_NOT_AVAILABLE);
  QalvexComponentFactory::resetCreators();
}

// Starts each test logged in, with the login calls removed from the log. The factory is declared
// first, so it is destroyed after the device that uses it.
class LoggedIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(dev.open(0, "127.0.0.1", "9000", "u", "p", 0, nullptr, nullptr), 0);
    factory.log.clear();
  }
  void TearDown() override { dev.close(); }
  FakeDeviceFactory factory;
  SurveillanceDevice dev;
};

TEST_F(LoggedIn, PtzMovesMapToTheirCommands) {
  // Pairs a move method with the command code it must send; the methods share one signature, so a
  // loop can call them.
  struct Row {
    int (SurveillanceDevice::*op)(int32_t, uint32_t);
    uint32_t code;
  };
  const Row rows[] = {
      {&SurveillanceDevice::ptzUp, PTZ_CMD_UP},           {&SurveillanceDevice::ptzDown, PTZ_CMD_DOWN},
      {&SurveillanceDevice::ptzLeft, PTZ_CMD_LEFT},       {&SurveillanceDevice::ptzRight, PTZ_CMD_RIGHT},
      {&SurveillanceDevice::ptzUpLeft, PTZ_CMD_LEFT_UP},  {&SurveillanceDevice::ptzUpRight, PTZ_CMD_RIGHT_UP},
      {&SurveillanceDevice::ptzDownLeft, PTZ_CMD_LEFT_DOWN},
      {&SurveillanceDevice::ptzDownRight, PTZ_CMD_RIGHT_DOWN},
      {&SurveillanceDevice::ptzZoomIn, PTZ_CMD_ZOOM_IN},  {&SurveillanceDevice::ptzZoomOut, PTZ_CMD_ZOOM_OUT},
      {&SurveillanceDevice::ptzFocusFar, PTZ_CMD_FOCUS_FAR},
      {&SurveillanceDevice::ptzFocusNear, PTZ_CMD_FOCUS_NEAR},
      {&SurveillanceDevice::ptzIrisOpen, PTZ_CMD_IRIS_OPEN},
      {&SurveillanceDevice::ptzIrisClose, PTZ_CMD_IRIS_CLOSE},
      {&SurveillanceDevice::ptzScanStart, PTZ_CMD_SCAN_START},
  };
  // Neither this call nor the one for channel 32 may reach the device. The log size proves it: 15
  // moves and one stop make 16 entries.
  EXPECT_EQ(dev.ptzUp(1, 5), E_QX_ERR_FAILED);  // session not open yet
  ASSERT_EQ(dev.openPtz(), 0);
  for (const Row& r : rows) EXPECT_EQ((dev.*r.op)(3, 6), 0);
  EXPECT_EQ(dev.ptzStop(3), 0);
  EXPECT_EQ(dev.ptzUp(32, 5), E_QX_ERR_FAILED);
  std::lock_guard<std::mutex> lock(factory.log.m);
  ASSERT_EQ(factory.log.ptz.size(), std::size(rows) + 1);
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(factory.log.ptz[i].command, rows[i].code) << i;
    EXPECT_EQ(factory.log.ptz[i].channel, 3u);
    EXPECT_EQ(factory.log.ptz[i].speed, 6u);
    EXPECT_EQ(factory.log.ptz[i].patrolId, 0u);
  }
  EXPECT_EQ(factory.log.ptz.back().command, static_cast<uint32_t>(PTZ_CMD_STOP));
  EXPECT_EQ(factory.log.ptz.back().speed, 0u);
}

// The first write is the caller's record and the second the one built by setIspCfg. The call with
// 256 is refused and adds none, and the read is not counted as a write.
TEST_F(LoggedIn, ConfigurationNeedsTheSessionAndForwardsTheRecord) {
  auto p = std::make_unique<CONFIG_PARAM>();
  p->cmd = 2020;
  p->length = 4;
  EXPECT_EQ(dev.configSet(p.get()), E_QX_ERR_FAILED);
  ASSERT_EQ(dev.openConfig(), 0);
  EXPECT_EQ(dev.openConfig(), 0);  // already open: nothing new
  EXPECT_EQ(dev.configSet(p.get()), 0);
  EXPECT_EQ(dev.configGet(p.get()), 0);
  EXPECT_EQ(dev.setIspCfg(0, 256, 1, 1, 1), E_QX_ERR_FAILED);
  EXPECT_EQ(dev.setIspCfg(2, 10, 20, 30, 40), 0);
  std::lock_guard<std::mutex> lock(factory.log.m);
  ASSERT_EQ(factory.log.configWrites.size(), 2u);
  const CONFIG_PARAM& isp = factory.log.configWrites[1];
  EXPECT_EQ(isp.cmd, 2014);
  EXPECT_EQ(isp.length, 408);
  // The channel is at byte 0, the first value at byte 8 and the fourth at byte 32.
  EXPECT_EQ(isp.data[0], 2);
  EXPECT_EQ(isp.data[8], 10);
  EXPECT_EQ(isp.data[32], 40);
}

// A missing session and a null time are both refused without a write, so only the last call is
// logged. The command carries channel -1 and the time record byte for byte.
TEST_F(LoggedIn, SeekWritesTheSeekCommandOnce) {
  tagQX_TIME t{2026, 12, 21, 13, 45, 0};
  EXPECT_FALSE(dev.playbackSeek(&t));  // no configuration session
  ASSERT_EQ(dev.openConfig(), 0);
  EXPECT_FALSE(dev.playbackSeek(nullptr));
  EXPECT_TRUE(dev.playbackSeek(&t));
  std::lock_guard<std::mutex> lock(factory.log.m);
  ASSERT_EQ(factory.log.configWrites.size(), 1u);
  EXPECT_EQ(factory.log.configWrites[0].cmd, QX_CMD_PLAYBACK_SEEK);
  EXPECT_EQ(factory.log.configWrites[0].channel, -1);
  EXPECT_EQ(factory.log.configWrites[0].length, 24);
  EXPECT_EQ(0, memcmp(factory.log.configWrites[0].data, &t, sizeof t));
}

// The channel is checked against the count learned at login. Calls on a channel without an open
// playback are refused or do nothing, and the empty log shows that none reached the device.
TEST_F(LoggedIn, PlaybackOpenRefusesChannelsOutsideTheCount) {
  // 16 channels: 0..15 exist, 16 does not.
  EXPECT_EQ(dev.playbackOpen(16, "f", false, "/tmp/x", nullptr, nullptr), E_QX_ERR_FAILED);
  EXPECT_EQ(dev.playbackOpen(-1, "f", false, "/tmp/x", nullptr, nullptr), E_QX_ERR_FAILED);
  EXPECT_EQ(dev.playbackStart(0), E_QX_ERR_FAILED);
  dev.playbackPause(0);
  dev.playbackStop(0);
  EXPECT_EQ(dev.playbackMute(40, true), E_QX_ERR_FAILED);
  EXPECT_EQ(factory.log.snapshot().size(), 0u);
}

TEST(SurveillanceDeviceNoLogin, PlaybackOpenBeforeLoginFails) {
  SurveillanceDevice dev;
  EXPECT_EQ(dev.playbackOpen(0, "f", false, "/tmp/x", nullptr, nullptr), E_QX_ERR_FAILED);
  EXPECT_EQ(dev.liveStart(0), E_QX_ERR_FAILED);
  EXPECT_EQ(dev.rfsSearch(nullptr), E_QX_ERR_FAILED);
  dev.close();  // nothing open: nothing happens
}

// A download needs only the login: no configuration or other session is opened first.
TEST_F(LoggedIn, DownloadWithoutRecorderAndItsClose) {
  EXPECT_EQ(dev.startDownload("rec_001.h264", "/tmp/DownloadTempFile", 1, nullptr, nullptr), 0);
  EXPECT_TRUE(dev.isDownloading());
  // A second download while one runs is refused and leaves the first alone.
  EXPECT_EQ(dev.startDownload("rec_002.h264", "/tmp/other", 1, nullptr, nullptr), E_QX_ERR_FAILED);
  EXPECT_EQ(factory.log.count("downloadFileByName"), 1);
  EXPECT_EQ(factory.log.count("stopDownloadFileByName"), 0);
  dev.stopDownload();
  EXPECT_FALSE(dev.isDownloading());
  EXPECT_EQ(factory.log.count("stopDownloadFileByName"), 1);
}

// The log is cleared after the opens, so the whole list is compared and one extra or misplaced
// call fails. The sessions must be closed while the device handle they belong to is still open.
TEST_F(LoggedIn, CloseOrderEndsWithTheDevice) {
  ASSERT_EQ(dev.openPtz(), 0);
  ASSERT_EQ(dev.openConfig(), 0);
  ASSERT_EQ(dev.openRfs(), 0);
  ASSERT_EQ(dev.startDownload("a", "b", 1, nullptr, nullptr), 0);
  factory.log.clear();
  dev.close();
  std::vector<std::string> want = {"ptzClose", "configClose", "rfsClose", "stopDownloadFileByName", "deviceClose"};
  EXPECT_EQ(factory.log.snapshot(), want);
  EXPECT_EQ(factory.log.alive.load(), 0);
  EXPECT_EQ(dev.configSet(nullptr), E_QX_ERR_FAILED);
}

}  // namespace
