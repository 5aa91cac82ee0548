// The channel's statuses, identity, archive and newest frame.
#include <gtest/gtest.h>

#include <QThread>
#include <thread>

#include "ModelTestSupport.h"
#include "QXNotifications.h"

namespace {

using namespace modeltest;

// Checks a QXChannel from three sides: the announcements its status setters cause, the identity
// and archive of a channel made by a device, and the newest frame as a second thread replaces it.
// Announcements wait on the main queue, so a check that expects one comes after pumpMainQueue. The
// frame test needs no pump: it joins its thread and reads the channel directly.
class Channel : public ModelFixture {};

TEST_F(Channel, AStatusChangeIsAnnouncedOnceLaterOnTheMainThread) {
  auto c = std::make_shared<QXChannel>();
  std::vector<QThread*> threads;
  NotificationCenter::defaultCenter();
  NotificationObservation watch(QXNotification::ChannelPreviewStautsDidChannged, c.get(),
                                [&](const Notification&) { threads.push_back(QThread::currentThread()); });
  NotificationLog playback({QXNotification::ChannelPlaybackStautsDidChannged}, c.get());
  std::vector<int> signalled;
  QObject::connect(c.get(), &QXChannel::previewStatusChanged, [&](int s) { signalled.push_back(s); });

  std::thread worker([&] {
    c->setPreviewStatus(2);
    c->setPreviewStatus(2);  // the same value: nothing more
  });
  worker.join();
  EXPECT_TRUE(threads.empty());  // not on the setting thread
  pumpMainQueue();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0], QCoreApplication::instance()->thread());
  // Two changes before one pump queue two posts, and both read the status when they run. The 1 is
  // therefore not signalled: 2 arrives twice, after the 2 that the worker caused.
  c->setPreviewStatus(1);
  c->setPreviewStatus(2);
  pumpMainQueue();
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(signalled, (std::vector<int>{2, 2, 2}));  // the value when the post runs
  EXPECT_EQ(playback.all().size(), 0u);
  c->setPlaybackStatus(6);
  pumpMainQueue();
  EXPECT_EQ(playback.all().size(), 1u);
  // A channel gone before its post ran announces nothing.
  c->setPreviewStatus(3);
  c.reset();
  pumpMainQueue();
  EXPECT_EQ(threads.size(), 3u);
}

TEST_F(Channel, IdentityDescriptionAndArchive) {
  auto d = QXDevice::create();
  d->setName("Door");
  QXDeviceManager::shared().addDevice(d);
  d->resetChannelsNumber(2);
  auto c = d->channelAt(0);
  EXPECT_EQ(c->description(), "CH01 (Door) ");
  EXPECT_EQ(c->liveIndex(), -1);
  EXPECT_EQ(c->armIndex(), -1);
  EXPECT_EQ(c->recordTypes(), 7);
  EXPECT_TRUE(c->needRestartWhenResChanged());

  c->setUsedInLive(true);
  c->setStreamType(3);
  c->setLiveIndex(4);
  auto back = QXChannel::decode(c->encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->deviceId(), d->identify());
  EXPECT_EQ(back->index(), 0);
  EXPECT_TRUE(back->usedInLive());
  EXPECT_EQ(back->streamType(), 3);
  // The live index is left out of the archive: c has 4, but the decoded channel is back at the -1
  // of a new one.
  EXPECT_EQ(back->liveIndex(), -1);
  QJsonObject old = c->encode();
  old.remove("LiveStreamType");
  EXPECT_EQ(QXChannel::decode(old)->streamType(), 0);
  // A copy keeps what the archive drops and the reverse: live index 4 survives, while stream type
  // 3 falls back to 0.
  auto copy = QXChannel::channelWithChannel(*c);
  EXPECT_EQ(copy->liveIndex(), 4);
  EXPECT_EQ(copy->streamType(), 0);
  for (int bad : {-1, 32}) {
    QJsonObject o = c->encode();
    o["Index"] = bad;
    EXPECT_FALSE(QXChannel::decode(o)) << bad;
  }

  // The link does not keep its device alive.
  CapturedLog log;
  QXDeviceManager::shared().deleteDevice(d);
  QXDeviceManager::shared().waitForSecretRequests();  // its password's store and removal
  std::weak_ptr<QXDevice> weak = d;
  // The manager's reference went with deleteDevice and this drops the test's own. The pump comes
  // before the check so that work still queued for the main thread has run.
  d.reset();
  pumpMainQueue();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(c->device(), nullptr);
  EXPECT_NE(log.text().find("<<channel.device>>"), std::string::npos);
}

TEST_F(Channel, AHeldFrameStaysUnchangedWhileTenNewerArriveFromAMediaThread) {
  QXChannel c;
  const uint32_t w = 64, h = 32, len = w * h * 3 / 2;
  std::vector<uint8_t> bytes(len, 1);
  MEDIA_FRAME_DESC f{};
  f.type = 1;
  f.width = w;
  f.height = h;
  f.length = len;
  f.data = bytes.data();
  f.timestamp = 1000;
  c.setRenderFrameDesc(&f);
  QXRenderFramePtr held = c.getRenderFrameDesc();
  ASSERT_TRUE(held);
  std::thread media([&] {
    // One buffer is refilled for each frame and is gone once the thread ends. Reading 11 from the
    // newest frame after the join therefore needs the channel to have its own copy of the bytes.
    std::vector<uint8_t> next(len);
    for (int i = 2; i <= 11; ++i) {
      std::fill(next.begin(), next.end(), uint8_t(i));
      MEDIA_FRAME_DESC g = f;
      g.data = next.data();
      g.timestamp = 1000 + 40 * i;
      c.setRenderFrameDesc(&g);
    }
  });
  media.join();
  for (uint32_t i = 0; i < len; ++i) ASSERT_EQ(held->data[i], 1) << i;
  EXPECT_EQ(held->timeStamp, 1000u);
  EXPECT_EQ(c.getRenderFrameDesc()->data[0], 11);
  // The last frame has i = 11, so its timestamp is 1000 + 40 * 11 = 1440 ms, read back as 1.44
  // seconds.
  EXPECT_FLOAT_EQ(c.renderTime(), 1.44f);
}

}  // namespace
