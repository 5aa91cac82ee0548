// The whole stack: the public device object opens a live view of a clip the
// simulator serves, decodes it in its media session and hands the pictures
// to the application; a local recording of the same stream joins the one
// device preview, and the last close stops it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "device/QalvexComponentFactory.h"
#include "device/SurveillanceDevice.h"
#include "ServedLiveDevice.h"

namespace {

using namespace std::chrono_literals;

struct Seen {
  std::mutex m;
  int video = 0, audio = 0, other = 0;
  uint32_t width = 0, height = 0;
  static void proc(MEDIA_FRAME_DESC* f, void* ctx) {
    auto* s = static_cast<Seen*>(ctx);
    std::lock_guard<std::mutex> l(s->m);
    if (f->type & MEDIA_FRAME_VIDEO) {
      ++s->video;
      s->width = f->width;
      s->height = f->height;
    } else if (f->type & (MEDIA_FRAME_AUDIO | MEDIA_FRAME_AAC)) {
      ++s->audio;
    } else {
      ++s->other;
    }
  }
  int videos() {
    std::lock_guard<std::mutex> l(m);
    return video;
  }
};

TEST(SurveillanceLiveTest, LiveViewAndRecordingOfOneServedClip) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  const auto clip = livetest::makeClip(320, 240, 25, 48000, 1);
  ASSERT_TRUE(clip);
  livetest::ServedLiveDevice device;
  ASSERT_EQ(device.start(qxsim::LoginBehaviour::Generation2, *clip), 0);
  qxsim::LiveStreamDeviceSide& live = device.live();

  QalvexComponentFactory::resetCreators();
  {
    SurveillanceDevice dev;
    ASSERT_EQ(device.open(dev), 0);
    Seen view, record;
    ASSERT_EQ(dev.liveOpen(0, 0, &Seen::proc, &view), 0);
    ASSERT_EQ(dev.liveStart(0), 0);
    EXPECT_TRUE(livetest::waitFor([&] { return view.videos() >= 20; }, 10s)) << view.videos() << " pictures";
    {
      std::lock_guard<std::mutex> l(view.m);
      EXPECT_EQ(view.width, 320u);
      EXPECT_EQ(view.height, 240u);
    }
    ASSERT_EQ(dev.localRecordOpen(0, 0, 0, &Seen::proc, &record), 0);
    EXPECT_TRUE(livetest::waitFor([&] { return record.videos() >= 5; }, 10s)) << record.videos() << " recorded frames";
    dev.liveClose(0);
    // The recording still uses the device preview: its pictures go on coming.
    const int recorded = record.videos();
    EXPECT_TRUE(livetest::waitFor([&] { return record.videos() >= recorded + 15; }, 10s))
        << record.videos() - recorded << " recorded frames after the close";
    EXPECT_EQ(live.stops(), 0u);
    dev.localRecordClose(0);
    EXPECT_TRUE(livetest::waitFor([&] { return live.stops() == 1; }, 3s));
    EXPECT_EQ(live.starts(), 1u);
    dev.close();
  }
}

// A recording closed and a live view opened right after it, again and again
// on one device: each stop reaches the device before the start that follows
// it, so no stop ends the preview the live view asked for.
TEST(SurveillanceLiveTest, LiveViewAfterEachRecordingShowsPictures) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  const auto clip = livetest::makeClip(320, 240, 25, 48000, 1);
  ASSERT_TRUE(clip);
  livetest::ServedLiveDevice device;
  ASSERT_EQ(device.start(qxsim::LoginBehaviour::Generation2, *clip), 0);

  QalvexComponentFactory::resetCreators();
  SurveillanceDevice dev;
  ASSERT_EQ(device.open(dev), 0);
  for (int round = 0; round < 10; ++round) {
    Seen record, view;
    ASSERT_EQ(dev.localRecordOpen(0, 0, 0, &Seen::proc, &record), 0);
    ASSERT_TRUE(livetest::waitFor([&] { return record.videos() >= 12; }, 10s)) << "round " << round;
    dev.localRecordClose(0);
    ASSERT_EQ(dev.liveOpen(0, 0, &Seen::proc, &view), 0);
    ASSERT_EQ(dev.liveStart(0), 0);
    EXPECT_TRUE(livetest::waitFor([&] { return view.videos() >= 10; }, 5s))
        << "round " << round << ": " << view.videos() << " pictures";
    dev.liveClose(0);
    if (HasFailure()) break;
  }
  dev.close();
  // Starts (3) and stops (4) of the one preview alternate as the device got them.
  int last = 4;
  for (const qxsim::SimMessage& m : device.received()) {
    const uint32_t id = m.header.msgId;
    if (id != 3 && id != 4) continue;
    EXPECT_NE(id, uint32_t(last)) << "two " << (id == 3 ? "starts" : "stops") << " in a row";
    last = int(id);
  }
}

}  // namespace

namespace {

// A device closed right after its live view: the preview stop reaches the
// device before the logout, and nothing follows the logout on that
// connection. Repeated, since the order once depended on which of the two
// the scheduler saw first.
TEST(SurveillanceLiveTest, CloseRightAfterLiveCloseSendsTheStopBeforeTheLogoutAndNothingAfter) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  const auto clip = livetest::makeClip(160, 120, 25, 48000, 1);
  ASSERT_TRUE(clip);
  for (auto behaviour : {qxsim::LoginBehaviour::Generation1, qxsim::LoginBehaviour::Generation2}) {
    SCOPED_TRACE(behaviour == qxsim::LoginBehaviour::Generation1 ? "generation 1" : "generation 2");
    livetest::ServedLiveDevice device;
    ASSERT_EQ(device.start(behaviour, *clip), 0);
    QalvexComponentFactory::resetCreators();
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
      SurveillanceDevice dev;
      ASSERT_EQ(device.open(dev), 0) << "round " << round;
      Seen view;
      ASSERT_EQ(dev.liveOpen(0, 0, &Seen::proc, &view), 0);
      ASSERT_EQ(dev.liveStart(0), 0);
      ASSERT_TRUE(livetest::waitFor([&] { return device.live().starts() == uint64_t(round + 1); }, 5s))
          << "round " << round;
      dev.liveClose(0);
      dev.close();
    }
    // The close returns once the logout is sent: the device may still be
    // reading the last one.
    auto logouts = [&] {
      size_t n = 0;
      for (const qxsim::SimMessage& m : device.received()) n += m.header.msgId == 2u;
      return n;
    };
    EXPECT_TRUE(livetest::waitFor([&] { return logouts() >= size_t(kRounds); }, 5s)) << logouts() << " logouts";
    // Connections are numbered from 1 in the order the device accepted them.
    const std::vector<qxsim::SimMessage> got = device.received();
    for (uint64_t conn = 1; conn <= uint64_t(kRounds); ++conn) {
      std::vector<uint32_t> ids;
      for (const qxsim::SimMessage& m : got)
        if (m.connection == conn) ids.push_back(m.header.msgId);
      SCOPED_TRACE(::testing::Message() << "connection " << conn);
      const auto stop = std::find(ids.begin(), ids.end(), 4u);
      const auto logout = std::find(ids.begin(), ids.end(), 2u);
      ASSERT_NE(stop, ids.end()) << "no preview stop";
      ASSERT_NE(logout, ids.end()) << "no logout";
      EXPECT_LT(stop - ids.begin(), logout - ids.begin()) << "the stop came after the logout";
      EXPECT_EQ(size_t(logout - ids.begin()) + 1, ids.size())
          << "message " << (logout + 1 == ids.end() ? 0 : *(logout + 1)) << " followed the logout";
    }
  }
}

}  // namespace
