// A clip served by the device simulator, read back through the device
// object's live stream: the clip's access units from the first key frame on,
// with their sizes, time stamps and AAC fields, whatever the socket split.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "Device/QalvexDevice.h"
#include "Device/tests/DeviceTestSupport.h"
#include "Protocol/QxCommand.h"
#include "media/MediaFrame.h"
#include "simulator/LiveStreamDeviceSide.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"
#include "simulator/StreamClip.h"

namespace {

using namespace std::chrono_literals;

// Made once per test binary run: a 2 s 320x240 clip with a key frame every 10 pictures, and a tone.
const qxsim::LiveClip* testClip() {
  // The initialiser runs on the first call only, and later tests share the result. A missing
  // ffmpeg, a failed mkdtemp and a failed encode all end as an empty optional, which SetUp turns
  // into a skip.
  static std::optional<qxsim::LiveClip> clip = []() -> std::optional<qxsim::LiveClip> {
    if (!qxsim::ffmpegAvailable()) return std::nullopt;
    char dir[] = "/tmp/livesimXXXXXX";
    if (mkdtemp(dir) == nullptr) return std::nullopt;
    const std::string d = dir;
    const bool ok = qxsim::makeH264Clip(d + "/v.h264", 320, 240, 25, 2.0, 10) &&
                    qxsim::makeAacClip(d + "/a.aac", 44100, 1, 2.0);
    // Both files are read and the directory is removed before ok is looked at, so a failed encode
    // leaves nothing behind.
    auto v = qxsim::readFileBytes(d + "/v.h264");
    auto a = qxsim::readFileBytes(d + "/a.aac");
    std::system(("rm -rf '" + d + "'").c_str());
    if (!ok) return std::nullopt;
    return qxsim::makeLiveClip(v, a, 320, 240, 25, 44100);
  }();
  return clip ? &*clip : nullptr;
}

struct SimCase {
  int generation;
  uint32_t splitSeed;
};

class LiveStreamSimTest : public ::testing::TestWithParam<SimCase> {
 protected:
  // The simulator gets its login, heartbeat and live handling before it starts listening, so the
  // device cannot connect to one that is half set up. A skip or a failed ASSERT here keeps the
  // test body from running.
  void SetUp() override {
    clip = testClip();
    if (clip == nullptr) GTEST_SKIP() << "ffmpeg not on PATH";
    qxsim::SimLoginDevice login;
    login.behaviour = GetParam().generation == 2 ? qxsim::LoginBehaviour::Generation2
                                                 : qxsim::LoginBehaviour::Generation1;
    qxsim::serveLogin(sim, login);
    qxsim::answerHeartbeats(sim);
    qxsim::SimLiveOptions o;
    o.speed = 4;  // four times real time keeps the test short; pacing stays on
    o.splitSeed = GetParam().splitSeed;
    o.firstFrameDelayMs = 100;
    live = std::make_unique<qxsim::LiveStreamDeviceSide>(sim, *clip, o);
    ASSERT_EQ(sim.start(), 0);
    device = std::make_unique<QalvexDevice>();
    DEVICE_OPEN_PARAM p{};
    std::strcpy(p.host, "127.0.0.1");
    std::strcpy(p.port, sim.portText().c_str());
    std::strcpy(p.user, login.user.c_str());
    std::strcpy(p.password, login.password.c_str());
    p.statusCallback = &EventLog::callback;
    p.statusContext = &events;
    ASSERT_EQ(device->deviceOpen(&p), 0);
    // The login result arrives through the status callback, so the test body begins only after
    // that event has reported success.
    ASSERT_TRUE(waitEvent(E_QX_CMD_LOGIN, 0));
  }
  // This also runs after a skip in SetUp, hence the null checks. The device is closed and
  // destroyed before the simulator side it talks to.
  void TearDown() override {
    if (live) live->stopAll();
    if (device) device->deviceClose();
    device.reset();
    live.reset();
    sim.stop();
  }
  bool waitEvent(int cmd, int result) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      // The first event with this command decides: a different result returns false at once
      // instead of waiting for a later one. For a command that occurs twice, only the earlier
      // event counts.
      for (auto& e : events.snapshot())
        if (e.cmd == cmd) return e.result == result;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  const qxsim::LiveClip* clip = nullptr;
  qxsim::DeviceSimulator sim;
  std::unique_ptr<qxsim::LiveStreamDeviceSide> live;
  // The callback writes here through statusContext. Declared before device, it is destroyed after
  // it, so it outlives whatever may still report an event.
  EventLog events;
  std::unique_ptr<QalvexDevice> device;
};

TEST_P(LiveStreamSimTest, ClipComesBackFrameForFrame) {
  STREAM_REQUEST r{0, 0, 0, 0};
  ASSERT_EQ(device->liveStreamOpen(&r), 0);
  ASSERT_EQ(device->liveStreamStart(0), 0);
  ASSERT_TRUE(waitEvent(E_QX_CMD_PREVIEW_START, 0));

  uint8_t* buf = nullptr;
  uint64_t cap = 0;
  size_t i = 0;
  // A stream that stalls releases the blocked reader instead of hanging the test.
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    // Stopping the stream makes the blocked read return an error, so a stall shows up as a failed
    // ASSERT that names the frame.
    if (!done.load()) device->liveStreamStop(0);
  });
  // Every ASSERT below can leave the function early, and destroying a thread that was not joined
  // ends the process. This guard is declared after done and watchdog, so it runs while both still
  // exist.
  struct Join {
    std::atomic<bool>& d;
    std::thread& t;
    ~Join() {
      d.store(true);
      t.join();
    }
  } join{done, watchdog};
  while (i < clip->frames.size()) {
    MEDIA_FRAME f{};
    f.data = &buf;
    f.capacity = &cap;
    ASSERT_EQ(device->liveStreamRead(&f, 0), 0) << "frame " << i;
    const qxsim::ClipFrame& w = clip->frames[i];
    ASSERT_EQ(f.length, w.bytes.size() + (w.bytes.size() & 7)) << "frame " << i;
    // Compares the payload only. The length check above includes the tail of size mod 8 bytes, but
    // their values are not examined here.
    ASSERT_EQ(std::memcmp(buf, w.bytes.data(), w.bytes.size()), 0) << "frame " << i;
    EXPECT_EQ(f.width, 320u);
    EXPECT_EQ(f.height, 240u);
    if (w.audio) {
      EXPECT_EQ(f.type, uint64_t(MEDIA_FRAME_AAC)) << i;
    } else {
      // A key frame has type 7 and any other picture 5, so the two differ only in the key bit, 2.
      EXPECT_EQ(f.type, w.key ? 7u : 5u) << i;
      EXPECT_EQ(f.timestamp, w.timestamp) << i;
    }
    // The version, frame rate and AAC fields are checked for generation 2 only. Generation 1 runs
    // still check payload, size, type and picture timestamps.
    if (GetParam().generation == 2) {
      EXPECT_EQ(f.version, 1002u);
      EXPECT_EQ(f.frameRate, 25);
      EXPECT_EQ(f.hasAAC, 1);
      EXPECT_EQ(f.aacSampleRateIndex, 4u);  // 44100 Hz
      EXPECT_EQ(f.aacProfile, 1u);          // LC
    }
    ++i;
  }
  std::free(buf);
  EXPECT_EQ(i, clip->frames.size());
  device->liveStreamStop(0);
  device->liveStreamClose(0);
  // The stop travels to the device after the calls above have returned, so its arrival is polled
  // for up to 3 seconds.
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (live->stops() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(live->starts(), 1u);
  EXPECT_EQ(live->stops(), 1u);
}

// A live view and a recording use the same stream. The device must see one start when the first of
// them begins and one stop when the last of them closes.
TEST_P(LiveStreamSimTest, LiveAndRecordShareOneDevicePreview) {
  STREAM_REQUEST a{0, 1, 0, 0}, b{0, 1, 0, 0};
  ASSERT_EQ(device->liveStreamOpen(&a), 0);
  ASSERT_EQ(device->liveStreamStart(0), 0);
  ASSERT_TRUE(waitEvent(E_QX_CMD_PREVIEW_START, 0));
  ASSERT_EQ(device->localRecordOpen(&b), 0);
  ASSERT_EQ(device->localRecordStart(0), 0);
  // The recording gets a start event of its own, although the device is asked for the preview only
  // once, as the start count at the end shows.
  EXPECT_TRUE(waitEvent(E_QX_CMD_PREVIEW_START_FOR_RECORD, 0));
  // Both consumers get frames of the one stream.
  uint8_t* buf = nullptr;
  uint64_t cap = 0;
  MEDIA_FRAME f{};
  f.data = &buf;
  f.capacity = &cap;
  ASSERT_EQ(device->localRecordRead(&f, 0), 0);
  // The recording joins a stream that is already running, yet its first frame has to be a key
  // frame.
  EXPECT_EQ(f.type & MEDIA_FRAME_KEY, uint64_t(MEDIA_FRAME_KEY));
  ASSERT_EQ(device->liveStreamRead(&f, 0), 0);
  std::free(buf);
  device->liveStreamStop(0);
  device->liveStreamClose(0);
  // The recording still uses the stream: no stop was even queued.
  for (int i = 0; i < QXSessionQueue::kSlotCount; ++i)
    EXPECT_NE(device->sessionQueue().slotSnapshot(i).buf.qxCmd, uint32_t(E_QX_CMD_PREVIEW_STOP)) << i;
  // A count of zero would prove little alone, since a queued stop might not have reached the
  // device yet. The look through the queue slots closes that gap.
  EXPECT_EQ(live->stops(), 0u);
  device->localRecordStop(0);
  device->localRecordClose(0);
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (live->stops() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(live->starts(), 1u);
  EXPECT_EQ(live->stops(), 1u);
  EXPECT_EQ(live->runningStreams(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Generations, LiveStreamSimTest,
                         ::testing::Values(SimCase{1, 0}, SimCase{2, 0}, SimCase{2, 7}, SimCase{1, 3}),
                         [](const auto& info) {
                           // Gives names such as gen2_split7. Each pair of generation and seed
                           // must stay unique in the list, because gtest rejects duplicate names.
                           return "gen" + std::to_string(info.param.generation) + "_split" +
                                  std::to_string(info.param.splitSeed);
                         });

}  // namespace
