// The whole stack: the public device object opens a live view of a clip the
// simulator serves, decodes it in its media session and hands the pictures
// to the application; a local recording of the same stream joins the one
// device preview, and the last close stops it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "device/QalvexComponentFactory.h"
#include "device/SurveillanceDevice.h"
#include "simulator/LiveStreamDeviceSide.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"
#include "simulator/StreamClip.h"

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

template <class F>
bool waitFor(F f, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(SurveillanceLiveTest, LiveViewAndRecordingOfOneServedClip) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  char dir[] = "/tmp/survliveXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  ASSERT_TRUE(qxsim::makeH264Clip(d + "/v.h264", 320, 240, 25, 2.0, 10));
  ASSERT_TRUE(qxsim::makeAacClip(d + "/a.aac", 48000, 1, 2.0));
  const qxsim::LiveClip clip =
      qxsim::makeLiveClip(qxsim::readFileBytes(d + "/v.h264"), qxsim::readFileBytes(d + "/a.aac"), 320, 240, 25, 48000);
  std::system(("rm -rf '" + d + "'").c_str());

  qxsim::DeviceSimulator sim;
  qxsim::SimLoginDevice login;
  login.behaviour = qxsim::LoginBehaviour::Generation2;
  qxsim::serveLogin(sim, login);
  qxsim::answerHeartbeats(sim);
  qxsim::SimLiveOptions o;
  o.loop = true;
  o.speed = 2;
  o.firstFrameDelayMs = 300;
  qxsim::LiveStreamDeviceSide live(sim, clip, o);
  ASSERT_EQ(sim.start(), 0);

  QalvexComponentFactory::resetCreators();
  {
    SurveillanceDevice dev;
    ASSERT_EQ(dev.open(0, "127.0.0.1", sim.portText().c_str(), login.user.c_str(), login.password.c_str(), 0, nullptr,
                       nullptr),
              0);
    Seen view, record;
    ASSERT_EQ(dev.liveOpen(0, 0, &Seen::proc, &view), 0);
    ASSERT_EQ(dev.liveStart(0), 0);
    EXPECT_TRUE(waitFor([&] { return view.videos() >= 20; }, 10s)) << view.videos() << " pictures";
    {
      std::lock_guard<std::mutex> l(view.m);
      EXPECT_EQ(view.width, 320u);
      EXPECT_EQ(view.height, 240u);
    }
    ASSERT_EQ(dev.localRecordOpen(0, 0, 0, &Seen::proc, &record), 0);
    EXPECT_TRUE(waitFor([&] { return record.videos() >= 5; }, 10s)) << record.videos() << " recorded frames";
    dev.liveClose(0);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(live.stops(), 0u);  // the recording still uses the device preview
    dev.localRecordClose(0);
    EXPECT_TRUE(waitFor([&] { return live.stops() == 1; }, 3s));
    EXPECT_EQ(live.starts(), 1u);
    dev.close();
  }
  live.stopAll();
  sim.stop();
}

}  // namespace
