// The event router, called the way the SDK calls it, with crafted events.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ModelTestSupport.h"
#include "QXDeviceEventRouter.h"
#include "QXNotifications.h"

namespace {

using namespace modeltest;

// Feeds hand-built status events into the device event callback and checks what the device, its
// channels and the notification logs show afterwards. Tests start from a fresh four-channel
// device, build events with a small factory and deliver them through the fixture on the test
// thread. Some effects are visible as soon as delivery returns, while others wait on the main
// queue or on the device's request queue. Tests therefore pump or sync those queues before
// checking such effects or before ending.
DEVICE_STATUS_DESC event(int cmd, int result, int channel, std::vector<uint8_t>* data = nullptr) {
  DEVICE_STATUS_DESC e{};
  e.cmd = cmd;
  e.result = result;
  e.channel = channel;
  if (data) {
    // The event borrows the vector's storage, so the vector must stay alive and unresized until
    // delivery returns.
    e.data = data->data();
    e.length = data->size();
  }
  return e;
}

class EventRouter : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    device = QXDevice::create();
    QXDeviceManager::shared().addDevice(device);
    // Valid channels are 0 to 3. Tests rely on 3 being the last one and 4 the first number to be
    // dropped.
    device->resetChannelsNumber(4);
    // Runs whatever the setup left on the main queue, so it cannot mix with a test's own events.
    pumpMainQueue();
  }
  void deliver(const DEVICE_STATUS_DESC& e) { deviceEventCallback(device.get(), e); }
  QXDevicePtr device;
};

TEST_F(EventRouter, TheTableRoutesEveryCode) {
  struct Row {
    int cmd;
    QXEventRoute route;
  };
  // Besides 0, -1 and 99999, the ignored rows use codes close to routed ones, such as 2003 and
  // 2152, so matching by range instead of by exact code would show.
  const Row rows[] = {
      {2001, QXEventRoute::Channel},  {2013, QXEventRoute::Channel},     {2130, QXEventRoute::Channel},
      {2015, QXEventRoute::Device},   {2024, QXEventRoute::Device},      {2072, QXEventRoute::SeekRefusal},
      {2087, QXEventRoute::Login},    {2089, QXEventRoute::LiveOpen},    {2092, QXEventRoute::PlaybackOpen},
      {2094, QXEventRoute::PlaybackOpen}, {2095, QXEventRoute::PlaybackClose}, {2113, QXEventRoute::RecordSearch}, {2115, QXEventRoute::ConnectionLoss},
      {2119, QXEventRoute::ChannelInfo}, {2144, QXEventRoute::Motion},   {2147, QXEventRoute::Device},
      {2150, QXEventRoute::Channel},  {2003, QXEventRoute::Ignored},     {2108, QXEventRoute::Ignored},
      {2138, QXEventRoute::Ignored},  {2152, QXEventRoute::Ignored},     {0, QXEventRoute::Ignored},
      {-1, QXEventRoute::Ignored},    {99999, QXEventRoute::Ignored},
  };
  for (const Row& r : rows) EXPECT_EQ(qxEventRoute(r.cmd), r.route) << r.cmd;
}

TEST_F(EventRouter, SettingResultsReachTheirDeviceOrAValidChannelOnly) {
  // Device and channel signals go to separate lists. Comparing whole lists at the end catches both
  // a misrouted event and one that should have been dropped.
  std::vector<std::pair<int, int>> deviceEvents, channelEvents;
  QObject::connect(device.get(), &QXDevice::settingEventArrived,
                   [&](int cmd, int, int channel) { deviceEvents.push_back({cmd, channel}); });
  // The channel's signal carries no channel number, so each handler keeps its own copy of i to
  // tell which channel fired.
  for (int i = 0; i < 4; ++i)
    QObject::connect(device->channelAt(i).get(), &QXChannel::settingEventArrived,
                     [&, i](int cmd, int) { channelEvents.push_back({cmd, i}); });
  deliver(event(2015, 0, -1));
  deliver(event(2001, 0, 3));
  deliver(event(2001, 0, 4));   // the channel count: dropped
  deliver(event(2001, 0, -1));  // a device-wide number on a channel route: dropped
  deliver(event(2003, 0, 0));   // ignored
  // A null device must be tolerated. The code is one that a real device would report, so the
  // single entry expected below also covers this call.
  deviceEventCallback(nullptr, event(2015, 0, -1));
  EXPECT_EQ(deviceEvents, (std::vector<std::pair<int, int>>{{2015, -1}}));
  EXPECT_EQ(channelEvents, (std::vector<std::pair<int, int>>{{2001, 3}}));
}

TEST_F(EventRouter, LiveAndPlaybackOpenResultsFollowTheThreeRules) {
  struct Case {
    int before;
    int result;
    int after;
  };
  // Result 0 turns 1 into 2 and leaves 2 and 3 alone. Results 5 and 19 turn 1 into 3 but do not
  // touch 2 or 6. Result 1008 gives 3 even from 2 or 0.
  const Case cases[] = {
      {1, 0, 2}, {3, 0, 3}, {2, 0, 2}, {1, 5, 3}, {1, 19, 3}, {2, 5, 2}, {6, 19, 6}, {2, 1008, 3}, {0, 1008, 3},
  };
  for (int cmd : {2089, 2094, 2092}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << cmd << ": " << c.before << " + " << c.result);
      auto ch = device->channelAt(1);
      const bool playback = cmd != 2089;
      playback ? ch->setPlaybackStatus(c.before) : ch->setPreviewStatus(c.before);
      // 1 | 0x100 is 257, and 257 & 31 is 1, so the event must reach channel 1. Used unmasked, 257
      // would match no channel and the status would stay at its starting value.
      deliver(event(cmd, c.result, 1 | 0x100));  // the stream kind above the channel bits
      EXPECT_EQ(playback ? ch->playbackStatus() : ch->previewStatus(), c.after);
      // Syncing an empty task waits for work queued earlier, so a close from one case cannot run
      // into the next.
      device->deviceRequestQueue().sync([] {});  // the queued close runs there
    }
  }
  deliver(event(2089, 0, 7));  // channel 7 & 31 is not in the list: dropped
  pumpMainQueue();
}

TEST_F(EventRouter, LoginStoresTheDeviceInformationAndTheTableOnlyWhenWhole) {
  std::vector<uint8_t> data(QX_LOGIN_RESULT_SIZE, 0);
  tagQX_DEVICE_INFO info{};
  info.eType = 3;
  info.iAlarmInPortNum = 4;
  std::memcpy(data.data(), &info, sizeof info);
  int32_t profiles = 5;
  std::memcpy(data.data() + 136, &profiles, 4);
  NotificationLog notes({QXNotification::DeviceMessageDidChannged}, device.get());

  // These 136 bytes stop just before the profile count, which sits at offset 136. The device
  // information can be read but the table cannot, so profileNum stays 0.
  std::vector<uint8_t> head(data.begin(), data.begin() + 136);
  deliver(event(2087, 0, -1, &head));
  EXPECT_EQ(device->deviceInfo().eType, 3);
  EXPECT_EQ(device->encProfileTable()->profileNum, 0);
  EXPECT_EQ(notes.count(QXNotification::DeviceMessageDidChannged), 1);  // on this thread, at once
  deliver(event(2087, 0, -1, &data));
  EXPECT_EQ(device->encProfileTable()->profileNum, 5);
  // With eType now 7, either of the next two events would show if it were applied. The first has
  // whole data and only its result refuses it; the second has result 0 and is only one byte too
  // short.
  info.eType = 7;
  std::memcpy(data.data(), &info, sizeof info);
  deliver(event(2087, 10, -1, &data));  // a refused login changes nothing
  std::vector<uint8_t> shortHead(data.begin(), data.begin() + 135);
  deliver(event(2087, 0, -1, &shortHead));
  EXPECT_EQ(device->deviceInfo().eType, 3);
}

TEST_F(EventRouter, ChannelReportsReadOnlyTheEntriesPresent) {
  // Appends one 16-byte entry: channel at offset 0, state at 4, extra-stream flag at 12.
  auto entry = [](std::vector<uint8_t>& v, int32_t ch, int32_t state, bool extra) {
    const size_t at = v.size();
    v.resize(at + 16, 0);
    std::memcpy(&v[at], &ch, 4);
    std::memcpy(&v[at + 4], &state, 4);
    v[at + 12] = extra ? 7 : 0;  // any non-zero byte
  };
  std::vector<uint8_t> data;
  entry(data, 0, 0, false);
  entry(data, 2, 1, true);
  entry(data, 40, 0, false);  // beyond the table: skipped
  // Three entries make 48 bytes and the tail brings them to 58, so 58 / 16 still gives three whole
  // entries.
  data.resize(data.size() + 10, 0xFF);  // a partial entry: not read
  NotificationLog notes({QXNotification::DeviceChannelContentsDidChannged}, device.get());
  deliver(event(2119, 0, -1, &data));
  QXChannelTable t = device->channelInfoTable();
  EXPECT_EQ(t[0].eState, 0);
  EXPECT_EQ(t[0].eTrend, 1);
  EXPECT_EQ(t[2].eState, 1);
  EXPECT_EQ(t[2].eTrend, 0);
  EXPECT_TRUE(t[2].supportExtenStream);
  // Channel 3 had no entry in the report, so its state is not taken from the data.
  EXPECT_EQ(t[3].eState, 1);
  EXPECT_EQ(notes.count(QXNotification::DeviceChannelContentsDidChannged), 0);  // on the main queue
  ASSERT_TRUE(pumpUntil([&] { return notes.count(QXNotification::DeviceChannelContentsDidChannged) == 1; }));
  EXPECT_FALSE(device->channelAt(0)->hasCamera());
  EXPECT_TRUE(device->channelAt(2)->isSupportExternStream());

  std::vector<uint8_t> ended;
  // Channel -1 ends the list. The entry after it would set channel 0 to state 1, so the 0 kept
  // from the first report shows that reading stopped.
  entry(ended, -1, 1, false);
  entry(ended, 0, 1, false);
  deliver(event(2119, 0, -1, &ended));
  EXPECT_EQ(device->channelInfoTable()[0].eState, 0);
  device->deviceRequestQueue().sync([] {});
  pumpMainQueue();
}

TEST_F(EventRouter, MotionOfExactly32BytesPostsOncePerChange) {
  NotificationLog notes({QXNotification::ChannelMotionIsTrue, QXNotification::ChannelMotionIsFalse});
  std::vector<uint8_t> motion(32, 0);
  // The byte's index is the channel number, so this sets motion on channel 2.
  motion[2] = 1;
  deliver(event(2144, 0, -1, &motion));
  deliver(event(2144, 0, -1, &motion));
  EXPECT_TRUE(device->channelAt(2)->isMotion());
  // Both wrong sizes carry only zeros. If either were accepted it would clear channel 2, and the
  // check after the loop would fail.
  for (size_t size : {31u, 33u}) {
    std::vector<uint8_t> wrong(size, 0);
    deliver(event(2144, 0, -1, &wrong));
  }
  EXPECT_TRUE(device->channelAt(2)->isMotion());
  motion[2] = 0;
  deliver(event(2144, 0, -1, &motion));
  ASSERT_EQ(notes.all().size(), 2u);
  EXPECT_EQ(notes.all()[0].name, QXNotification::ChannelMotionIsTrue);
  EXPECT_EQ(notes.all()[0].object, device->channelAt(2).get());
  EXPECT_EQ(notes.all()[1].name, QXNotification::ChannelMotionIsFalse);
}

TEST_F(EventRouter, RecordSearchEndsOnAFailedShortOrEmptyPage) {
  NotificationLog ends({QXNotification::ChannelPlaybackFileSearchDidEnd});
  // Every page has the same size, a 4-byte count and room for 40 entries of 364 bytes, so only the
  // count tells a full page from a partial one.
  auto page = [](int32_t count) {
    std::vector<uint8_t> v(4 + 40 * 364, 0);
    std::memcpy(v.data(), &count, 4);
    return v;
  };
  auto full = page(40), partial = page(39), empty = page(0);
  deliver(event(2113, 0, 0, &full));
  // A full page means more may follow, so the search has not ended yet.
  EXPECT_EQ(ends.all().size(), 0u);
  deliver(event(2113, 0, 0, &partial));
  deliver(event(2113, 0, 0, &empty));
  deliver(event(2113, 19, 0, &full));
  deliver(event(2113, 0, 0));
  ASSERT_EQ(ends.all().size(), 4u);
  // The end carries the page's result: only the refused page is a failed search.
  const int results[] = {0, 0, 19, 0};
  for (size_t i = 0; i < 4; ++i) {
    // A missing value would also convert to 0 and look like success, so validity is checked before
    // the number.
    const QVariant r = ends.all()[i].userInfo.value(QXNotification::KeySearchResult);
    ASSERT_TRUE(r.isValid()) << i;
    EXPECT_EQ(r.toInt(), results[i]) << i;
  }
}

TEST_F(EventRouter, SeekRefusalAndConnectionLoss) {
  deliver(event(2072, 0, -1));
  EXPECT_FALSE(device->isNotSupportSeek());
  deliver(event(2072, 1008, -1));
  EXPECT_TRUE(device->isNotSupportSeek());
  // The notification's object is the manager, not the device; the lost device is found through the
  // user info.
  NotificationLog lost({QXNotification::DeviceConnectionInvalid}, &QXDeviceManager::shared());
  deliver(event(2115, 0, -1));
  ASSERT_EQ(lost.all().size(), 1u);
  EXPECT_EQ(deviceFromUserInfo(lost.all()[0].userInfo), device);
}

}  // namespace
