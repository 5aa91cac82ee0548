// The channel's settings with a capturing sender in place of the SDK: the
// channel number in every request and every handler, presets, cruises and
// image settings with their notifications, and the encoding profiles.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "ModelTestSupport.h"
#include "QXChannel.h"
#include "QXDevice.h"
#include "QXDeviceEventRouter.h"

namespace {

using namespace std::chrono_literals;

// One captured request. The payload is copied out, so the tests can read it after the send has
// returned.
struct Sent {
  bool set;
  int32_t channel, cmd, length;
  std::vector<uint8_t> data;
};

class RemoteConfigChannelTest : public modeltest::ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    // The manual timer is in place before the device is created, and goes again in TearDown after
    // the fixture has let go of channel and device.
    QXRemoteConfigTimer::setCurrent(timer);
    device = QXDevice::create();
    QXDeviceManager::shared().addDevice(device);
    device->resetChannelsNumber(4);
    // Index 1 of 4, so a request that wrongly carried 0 would be noticed.
    channel = device->channelAt(1);
    // Returning 0 reports each request as sent. No answer follows by itself: the tests raise it
    // with event() and route(), which is how they hold a request in flight.
    device->setConfigSenderForTesting([this](bool set, CONFIG_PARAM& p) {
      std::lock_guard<std::mutex> lock(mutex);
      sent.push_back({set, p.channel, p.cmd, p.length, std::vector<uint8_t>(p.data, p.data + p.length)});
      return 0;
    });
  }
  void TearDown() override {
    channel.reset();
    device.reset();
    QXRemoteConfigTimer::setCurrent(nullptr);
    ModelFixture::TearDown();
  }
  // The channel comes third here but last in statusEvent, so that answers without data stay short
  // to write.
  DEVICE_STATUS_DESC event(int32_t cmd, int32_t result, int32_t ch, const void* data = nullptr, uint64_t len = 0) {
    return modeltest::statusEvent(cmd, result, data, len, ch);
  }
  // Takes the router's path from device to channel; the first test also calls a channel's handler
  // directly to get past that sorting.
  void route(const DEVICE_STATUS_DESC& e) { deviceEventCallback(device.get(), e); }
  size_t sentWith(int32_t cmd) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (const auto& s : sent) n += s.cmd == cmd;
    return n;
  }
  // Needs at least one captured request, since back() on an empty vector is undefined.
  Sent last() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent.back();
  }

  std::shared_ptr<QXManualRemoteConfigTimer> timer = std::make_shared<QXManualRemoteConfigTimer>();
  QXDevicePtr device;
  QXChannelPtr channel;
  std::mutex mutex;
  std::vector<Sent> sent;
};

TEST_F(RemoteConfigChannelTest, EveryHandlerActsOnlyOnItsOwnChannel) {
  modeltest::NotificationLog notes({QXNotification::RemoteConfigResponse});
  const auto rows = QXChannelSettings::settingRows();
  // Every context is put into Reading first, so an event taken by mistake would show as a changed
  // status.
  for (const auto& row : rows) ASSERT_TRUE(channel->context(row.context).remoteRead(row.readCmd, nullptr, 6));
  ASSERT_TRUE(channel->remoteGetPresets());
  for (const auto& s : sent) EXPECT_EQ(s.channel, 1) << s.cmd;

  const int32_t commands[] = {2001, 2002, 2005, 2006, 2007, 2008, 2011, 2012, 2013, 2014, 2019, 2020, 2029,
                              2030, 2057, 2058, 2066, 2067, 2126, 2127, 2128, 2129, 2130, 2149, 2150};
  // 5128 and 408 are the lengths of the preset and image records sent in the tests below, so for
  // those records the events have to be turned away by channel number and not by size.
  std::vector<uint8_t> big(7000, 1);
  for (int32_t cmd : commands) {
    // Straight to this channel, but numbered for another one.
    channel->handleRemoteConfigEvent(event(cmd, 0, 2, big.data(), 5128));
    channel->handleRemoteConfigEvent(event(cmd, 0, -1, big.data(), 408));
  }
  for (const auto& row : rows) EXPECT_EQ(channel->context(row.context).status(), QXRemoteConfigStatusReading) << row.name;
  EXPECT_TRUE(notes.all().empty());
  EXPECT_EQ(channel->preset(), nullptr);

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    route(event(row.readCmd, 0, 1, big.data(), uint64_t(row.recordSize)));
    EXPECT_EQ(channel->context(row.context).status(), QXRemoteConfigStatusReadSuccess);
    // The neighbour was never asked and must not pick up channel 1's answer.
    EXPECT_EQ(device->channelAt(0)->context(row.context).status(), QXRemoteConfigStatusNone);
  }
}

TEST_F(RemoteConfigChannelTest, ContextRowsKeepExactLengthsAndTheEncodingRestartFlag) {
  tagQX_CHN_ENC_INFO enc{};
  // False is the opposite of the channel's starting value, so the flag shows whether the record
  // was applied.
  enc.bRestartWhenResChanged = false;
  ASSERT_TRUE(channel->needRestartWhenResChanged());
  ASSERT_TRUE(channel->remoteGetEncCfgParam());
  // One byte short counts as a failed read: nothing is cached and the restart flag keeps its
  // value.
  route(event(2019, 0, 1, &enc, sizeof enc - 1));
  EXPECT_EQ(channel->encCfgStatus(), QXRemoteConfigStatusReadFailed);
  EXPECT_EQ(channel->encCfgParam(), nullptr);
  EXPECT_TRUE(channel->needRestartWhenResChanged());
  ASSERT_TRUE(channel->remoteGetEncCfgParam());
  route(event(2019, 0, 1, &enc, sizeof enc));
  EXPECT_EQ(channel->encCfgStatus(), QXRemoteConfigStatusReadSuccess);
  EXPECT_FALSE(channel->needRestartWhenResChanged());

  // A write of a record that says otherwise leaves the flag alone.
  channel->setNeedRestartWhenResChanged(false);
  enc.bRestartWhenResChanged = true;
  ASSERT_TRUE(channel->remoteWriteEncParam(&enc));
  EXPECT_EQ(last().cmd, 2020);
  EXPECT_EQ(last().length, 112);
  // The answer to a write carries no record; on success the channel caches the one it sent, which
  // is why encCfgParam() then reads true while the flag stays false.
  route(event(2020, 0, 1));
  EXPECT_EQ(channel->encCfgStatus(), QXRemoteConfigStatusWriteSuccess);
  EXPECT_TRUE(channel->encCfgParam()->bRestartWhenResChanged);
  EXPECT_FALSE(channel->needRestartWhenResChanged());
  EXPECT_FALSE(channel->remoteWriteMotionCfg(nullptr));
}

TEST_F(RemoteConfigChannelTest, PresetsCruisesAndImageSettingsAnswerByNotification) {
  modeltest::NotificationLog notes({QXNotification::RemoteConfigResponse}, channel.get());
  // Joins the setting's name and the response key of the i-th notification. at() throws when fewer
  // have arrived, so a missing notification fails the test.
  auto responseOf = [&](size_t i) {
    const auto all = notes.all();
    const QVariantMap& info = all.at(i).userInfo;
    EXPECT_EQ(info.value(QXNotification::KeyRemoteConfigChannel).value<QXChannelPtr>(), channel);
    return info.value(QXNotification::KeyRemoteConfigName).toString() + " " +
           info.value(QXNotification::KeyRemoteConfigResponse).toString();
  };
  // One get while one is unanswered, however often the accessor is asked.
  EXPECT_EQ(channel->preset(), nullptr);
  EXPECT_EQ(channel->preset(), nullptr);
  EXPECT_EQ(sentWith(2126), 1u);
  auto presets = std::make_unique<tagQX_PTZ_PRESET_CFG>();
  std::memset(presets.get(), 0, sizeof *presets);
  presets->iTotal = 2;
  route(event(2126, 0, 1, presets.get(), sizeof *presets - 4));  // wrong size: a failure
  EXPECT_EQ(responseOf(0), "Preset remote.config.value.response.fail");
  // The failed answer ends the first request, so this call returns null and sends the second get,
  // which the next event answers.
  EXPECT_EQ(channel->preset(), nullptr);
  EXPECT_EQ(sentWith(2126), 2u);
  route(event(2126, 0, 1, presets.get(), sizeof *presets));
  EXPECT_EQ(responseOf(1), "Preset remote.config.value.response.success");
  ASSERT_NE(channel->preset(), nullptr);
  EXPECT_EQ(channel->preset()->iTotal, 2);

  ASSERT_TRUE(channel->remoteSetPreset(presets.get()));
  EXPECT_EQ(last().cmd, 2127);
  EXPECT_EQ(last().length, 5128);
  // A result other than 0 is reported as a failure under the name of the write, "setPreset", not
  // of the read.
  route(event(2127, 19, 1));
  EXPECT_EQ(responseOf(2), "setPreset remote.config.value.response.fail");

  tagQX_PTZ_CRUISE_CFG cruises{};
  EXPECT_EQ(channel->cruise(), nullptr);
  route(event(2128, 0, 1, &cruises, sizeof cruises));
  EXPECT_EQ(responseOf(3), "Cruise remote.config.value.response.success");
  EXPECT_NE(channel->cruise(), nullptr);

  // The image write sends the channel's number but leaves the caller's record alone.
  tagQX_ISP_CFG isp{};
  // A number that differs from the channel's, to show that the record being sent carries 1 in its
  // first 8 bytes while the caller's keeps 9.
  isp.lChannel = 9;
  isp.lBright = 77;
  ASSERT_TRUE(channel->remoteWriteIspCfg(&isp));
  EXPECT_EQ(isp.lChannel, 9);
  const Sent w = last();
  EXPECT_EQ(w.cmd, 2014);
  EXPECT_EQ(w.channel, 1);
  ASSERT_EQ(w.length, 408);
  int64_t sentChannel = 0;
  std::memcpy(&sentChannel, w.data.data(), 8);
  EXPECT_EQ(sentChannel, 1);
  route(event(2014, 0, 1));
  EXPECT_EQ(responseOf(4), "setIsp remote.config.value.response.success");
  ASSERT_NE(channel->ispCfg(), nullptr);
  EXPECT_EQ(channel->ispCfg()->lBright, 77);

  // The factory values replace the cached ones.
  tagQX_ISP_CFG factory{};
  factory.lBright = 50;
  ASSERT_TRUE(channel->remoteGetDefaultIspCfg());
  route(event(2130, 0, 1, &factory, sizeof factory));
  EXPECT_EQ(responseOf(5), "DefaultIsp remote.config.value.response.success");
  EXPECT_EQ(channel->ispCfg()->lBright, 50);

  PTZ_CONTROL_PARAM control{1, PTZ_CMD_PATROL_START, 5, 2, 0};
  ASSERT_TRUE(channel->reomteCruiseCtrl(&control));
  EXPECT_EQ(last().cmd, 2108);
  EXPECT_EQ(last().length, 20);
  EXPECT_FALSE(channel->remoteSetCruise(nullptr));
}

TEST_F(RemoteConfigChannelTest, LocalEncodingTableAndSubStreamWrites) {
  auto table = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
  std::memset(table.get(), 0, sizeof *table);
  table->profileNum = 5;
  // Bit 1 (0x2) stands for this channel. Entry 0 matches, entry 1 is for channel 0, and entry 2
  // with no bits ends the walk, so the matching entries 3 and 4 aren't reached and one profile is
  // left.
  const int32_t bits[] = {0x2, 0x1, 0, 0x2, 0x2};
  for (int i = 0; i < 5; ++i) {
    table->profile[i].iChnBits = bits[i];
    table->profile[i].mainstream.eResolution = 10 + i;
    table->profile[i].substream.eResolution = 20 + i;
    table->profile[i].substream.iWidth = 352;
    table->profile[i].substream.iHigh = 288;
    table->profile[i].substream.lDefFrameRate = 12;
    table->profile[i].substream.lDefBitRate = 256;
    // The list ends at its first 0: the highest of 5, 25 and 15 is 25, and the 30 behind the 0
    // must not win.
    const int64_t rates[] = {5, 25, 15, 0, 30};
    std::memcpy(table->profile[i].substream.lFrameRate, rates, sizeof rates);
    table->profile[i].substream.lBitRate[0] = 512;
  }
  device->setDeviceEncTable(table.get());
  auto local = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
  channel->getLocalEncTable(local.get());
  EXPECT_EQ(local->profileNum, 1);  // the third entry ends the walk
  EXPECT_EQ(local->profile[0].mainstream.eResolution, 10);
  channel->getLocalEncTable(nullptr);

  // Without a cached encoding record: a read instead, NO.
  EXPECT_FALSE(channel->remoteSetSuperSubStream());
  EXPECT_EQ(last().cmd, 2019);
  tagQX_CHN_ENC_INFO enc{};
  // The profiles have main resolutions 10 to 14, so 99 matches none and nothing may be sent.
  enc.mainstream.eResolution = 99;
  enc.substream.eResolution = 99;
  route(event(2019, 0, 1, &enc, sizeof enc));
  const size_t before = sent.size();
  EXPECT_FALSE(channel->remoteSetDefaultSubStream());  // no matching profile
  EXPECT_EQ(sent.size(), before);

  // Main resolution 10 selects profile 0, the one this channel gets. From its substream the super
  // variant takes the highest rates, 25 and 512, and the default variant takes the preset ones, 12
  // and 256.
  enc.mainstream.eResolution = 10;
  channel->setEncCfgParam(&enc);
  ASSERT_TRUE(channel->remoteSetSuperSubStream());
  tagQX_CHN_ENC_INFO written;
  std::memcpy(&written, last().data.data(), sizeof written);
  EXPECT_EQ(written.substream.lFrameRate, 25);  // up to the first 0
  EXPECT_EQ(written.substream.lBitRate, 512);
  EXPECT_EQ(written.substream.iHeight, 288);
  // The write's own answer: refused while the first is in flight.
  EXPECT_FALSE(channel->remoteSetDefaultSubStream());
  route(event(2020, 0, 1));
  ASSERT_TRUE(channel->remoteSetDefaultSubStream());
  std::memcpy(&written, last().data.data(), sizeof written);
  EXPECT_EQ(written.substream.lFrameRate, 12);
  EXPECT_EQ(written.substream.lBitRate, 256);
}

}  // namespace
