// End to end through the public device object: a served live channel reaches
// the frame callback as I420 pictures and 16-bit PCM, and recordings of the
// same stream (on the live view and as a local recording) see the start
// marker, a key frame as their first media frame, and the stop marker last.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/QalvexComponentFactory.h"
#include "device/SurveillanceDevice.h"
#include "ServedLiveDevice.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kWidth = 320, kHeight = 240, kFrameRate = 25;

// What the frame callback saw; the first unfitting frame of each kind is kept as text.
struct Rendered {
  std::mutex m;
  int pictures = 0, pcm = 0;
  std::string badPicture, badPcm, other;
  uint32_t rate = 0, channels = 0, pcmBytes = 0;
  int peak = 0;  // largest sample magnitude: a decoded tone is not silence

  static void proc(MEDIA_FRAME_DESC* f, void* ctx) { static_cast<Rendered*>(ctx)->take(*f); }
  void take(const MEDIA_FRAME_DESC& f) {
    std::lock_guard<std::mutex> l(m);
    if (f.type == MEDIA_FRAME_VIDEO) {
      if (f.width != kWidth || f.height != kHeight || f.length != kWidth * kHeight * 3 / 2 || f.data == nullptr) {
        if (badPicture.empty())
          badPicture = std::to_string(f.width) + "x" + std::to_string(f.height) + " " + std::to_string(f.length);
      }
      ++pictures;
    } else if (f.type == MEDIA_FRAME_AAC) {
      if (f.hasAAC != 1 || f.length == 0 || f.length % 2 != 0 || f.data == nullptr || f.timestamp != 0) {
        if (badPcm.empty()) badPcm = "hasAAC " + std::to_string(f.hasAAC) + " length " + std::to_string(f.length);
        return;
      }
      ++pcm;
      rate = f.audioRate;
      channels = f.channels;
      pcmBytes = f.length;
      for (uint32_t i = 0; i + 1 < f.length; i += 2) {
        int16_t s;
        std::memcpy(&s, f.data + i, 2);
        peak = std::max(peak, std::abs(int(s)));
      }
    } else if (other.empty()) {
      other = "type " + std::to_string(f.type);
    }
  }
  int count() {
    std::lock_guard<std::mutex> l(m);
    return std::min(pictures, pcm);
  }
};

// Every frame a record callback saw, in order.
struct Recorded {
  std::mutex m;
  std::vector<MEDIA_FRAME_DESC> frames;
  static void proc(MEDIA_FRAME_DESC* f, void* ctx) {
    auto* r = static_cast<Recorded*>(ctx);
    MEDIA_FRAME_DESC copy = *f;
    copy.data = nullptr;  // valid only during the call
    std::lock_guard<std::mutex> l(r->m);
    r->frames.push_back(copy);
  }
  std::vector<MEDIA_FRAME_DESC> snapshot() {
    std::lock_guard<std::mutex> l(m);
    return frames;
  }
  int keys() {
    std::lock_guard<std::mutex> l(m);
    int n = 0;
    for (const auto& f : frames) n += (f.type & MEDIA_FRAME_VIDEO) && (f.type & MEDIA_FRAME_KEY);
    return n;
  }
};

bool isMarkerOnly(const MEDIA_FRAME_DESC& f, uint32_t type) {
  MEDIA_FRAME_DESC zero;
  std::memset(&zero, 0, sizeof zero);
  zero.type = type;
  return std::memcmp(&zero, &f, sizeof f) == 0;
}

// A recording: start marker alone, then a key picture with the stream's
// parameters, then pictures and AAC only, then the stop marker alone.
void expectRecording(const std::vector<MEDIA_FRAME_DESC>& frames, uint32_t liveFlag, int generation,
                     uint8_t sampleRateIndex) {
  ASSERT_GE(frames.size(), 3u);
  EXPECT_TRUE(isMarkerOnly(frames.front(), MEDIA_FRAME_RECORD_START)) << "first type " << frames.front().type;
  EXPECT_TRUE(isMarkerOnly(frames.back(), MEDIA_FRAME_RECORD_STOP)) << "last type " << frames.back().type;
  const MEDIA_FRAME_DESC& key = frames[1];
  EXPECT_EQ(key.type, MEDIA_FRAME_VIDEO | MEDIA_FRAME_KEY | liveFlag);
  EXPECT_EQ(key.width, kWidth);
  EXPECT_EQ(key.height, kHeight);
  EXPECT_GT(key.length, 0u);
  // Both generations describe the stream before its first frame (generation
  // 1 in a stream-information message), so key pictures carry the format
  // version, the frame rate and the AAC track.
  (void)generation;
  const uint32_t index = sampleRateIndex;
  EXPECT_EQ(key.frameRate, kFrameRate);
  EXPECT_EQ(key.version, 1002);
  EXPECT_EQ(key.hasAAC, 1);
  EXPECT_EQ(key.audioRate, sampleRateIndex);
  EXPECT_EQ(key.aacProfile, 1);  // AAC LC in the header's two bits
  int aac = 0;
  for (size_t i = 2; i + 1 < frames.size(); ++i) {
    const MEDIA_FRAME_DESC& f = frames[i];
    if (f.type == MEDIA_FRAME_AAC) {
      ++aac;
      EXPECT_EQ(f.audioRate, index);
      EXPECT_EQ(f.channels, 1);
      EXPECT_GT(f.length, 0u);
    } else {
      EXPECT_EQ(f.type & ~uint32_t(MEDIA_FRAME_KEY), MEDIA_FRAME_VIDEO | liveFlag) << "frame " << i;
    }
  }
  EXPECT_GT(aac, 0);
}

struct Audio {
  uint32_t rate, channels;
  uint8_t index;  // the ADTS sampling-frequency index of rate
};

class LiveFrameCallbackTest : public ::testing::TestWithParam<int> {
 protected:
  // Mono in one generation and stereo in the other, so both PCM layouts are seen.
  Audio audio() const { return GetParam() == 2 ? Audio{48000, 1, 3} : Audio{44100, 2, 4}; }
};

TEST_P(LiveFrameCallbackTest, PicturesPcmAndRecordingsOfOneLiveChannel) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  const Audio a = audio();
  const auto clip = livetest::makeClip(kWidth, kHeight, kFrameRate, a.rate, a.channels);
  ASSERT_TRUE(clip);
  livetest::ServedLiveDevice device;
  ASSERT_EQ(device.start(GetParam() == 2 ? qxsim::LoginBehaviour::Generation2 : qxsim::LoginBehaviour::Generation1,
                         *clip),
            0);

  QalvexComponentFactory::resetCreators();
  {
    SurveillanceDevice dev;
    ASSERT_EQ(device.open(dev), 0);
    Rendered view;
    Recorded onView, local;
    ASSERT_EQ(dev.liveOpen(0, 0, &Rendered::proc, &view), 0);
    ASSERT_EQ(dev.liveMute(0, false), 0);  // a live view starts muted
    ASSERT_EQ(dev.liveStart(0), 0);
    EXPECT_TRUE(livetest::waitFor([&] { return view.count() >= 10; }, 10s));

    ASSERT_EQ(dev.liveRecordStart(0, &Recorded::proc, &onView), 0);
    ASSERT_EQ(dev.localRecordOpen(0, 0, 0, &Recorded::proc, &local), 0);
    EXPECT_TRUE(livetest::waitFor([&] { return onView.keys() >= 2 && local.keys() >= 2; }, 10s));
    EXPECT_EQ(dev.liveRecordStop(0), 0);
    dev.localRecordClose(0);
    // A removal returns after the listener's last callback: the stop marker is
    // the last thing it gets, also once the media threads have ended.
    const size_t onViewCount = onView.snapshot().size(), localCount = local.snapshot().size();
    ASSERT_GT(onViewCount, 0u);
    ASSERT_GT(localCount, 0u);
    EXPECT_EQ(onView.snapshot().back().type, uint32_t(MEDIA_FRAME_RECORD_STOP));
    EXPECT_EQ(local.snapshot().back().type, uint32_t(MEDIA_FRAME_RECORD_STOP));
    dev.liveClose(0);
    dev.close();
    EXPECT_EQ(onView.snapshot().size(), onViewCount);
    EXPECT_EQ(local.snapshot().size(), localCount);

    {
      std::lock_guard<std::mutex> l(view.m);
      EXPECT_GE(view.pictures, 10);
      EXPECT_EQ(view.badPicture, "");
      EXPECT_GE(view.pcm, 10);
      EXPECT_EQ(view.badPcm, "");
      EXPECT_EQ(view.other, "");
      EXPECT_EQ(view.rate, a.rate);
      EXPECT_EQ(view.channels, a.channels);
      EXPECT_EQ(view.pcmBytes, 1024u * 2 * a.channels);  // one AAC frame is 1024 samples a channel
      EXPECT_GT(view.peak, 1000);
    }
    {
      SCOPED_TRACE("recording on the live view");
      expectRecording(onView.snapshot(), MEDIA_FRAME_LIVE, GetParam(), a.index);
    }
    {
      SCOPED_TRACE("local recording");
      expectRecording(local.snapshot(), MEDIA_FRAME_LIVE, GetParam(), a.index);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, LiveFrameCallbackTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "gen" + std::to_string(info.param); });

}  // namespace
