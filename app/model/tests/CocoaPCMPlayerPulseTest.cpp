// The PCM player on the real sound server: a tone fed as device frames is
// recorded back from the null sink's monitor with parec, and its frequency
// and loudness are found in the recording.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CocoaPCMPlayer.h"
#include "PulseAudioOutputQueue.h"
#include "PulseCapture.h"

namespace {

using qxtest::PulseNullSink;
using qxtest::PulseRecorder;
using qxtest::loudSamples;

constexpr int kRate = 8000;
constexpr size_t kFrameBytes = 1024;  // what a camera's G.711 or ADPCM frame decodes to
constexpr double kPi = 3.14159265358979323846;  // the fed tone's

struct Heard {
  double peakHz = 0;
  double amplitude = 0;      // at the peak
  double nextBest = 0;       // the strongest frequency away from the peak
  double level = 0;          // the tone's peak sample value, gaps or not
};

class PCMPlayerPulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* sink = std::getenv("TESSARIN_NULL_SINK");
    ASSERT_TRUE(sink && *sink) << "TESSARIN_NULL_SINK is not set; run the tests under scripts/with-services.sh";
    std::string error;
    auto probe = PulseAudioOutputQueue::open({kRate, 1}, [](AudioOutputQueue::Buffer*) {}, &error);
    ASSERT_TRUE(probe) << "PulseAudio is not reachable (" << error
                       << "); run the tests under scripts/with-services.sh";
    probe.reset();
    sink_ = std::make_unique<PulseNullSink>();
    ASSERT_TRUE(sink_->open("pcm", &error)) << error;
  }
  void TearDown() override {
    CocoaPCMPlayer::clear();
    CocoaPCMPlayer::setVolume(100);  // as at start, for the next test in this process
    sink_.reset();
  }

  // Plays `seconds` of a sine through the player while recording, and finds
  // the dominant frequency in the middle of what was heard.
  void playAndListen(double hz, double amplitude, int seconds, Heard* heard) {
    PulseRecorder rec;
    std::string error;
    ASSERT_TRUE(rec.start(sink_->monitor(), kRate, &error)) << error;
    ASSERT_TRUE(rec.waitFor([](const std::vector<int16_t>& s) { return s.size() >= 400; }))
        << "parec delivered nothing from " << sink_->monitor();

    const size_t samplesPerFrame = kFrameBytes / 2;
    const size_t frames = static_cast<size_t>(seconds) * kRate / samplesPerFrame;
    std::vector<char> frame(kFrameBytes);
    for (size_t f = 0; f < frames; ++f) {
      for (size_t i = 0; i < samplesPerFrame; ++i) {
        const size_t t = f * samplesPerFrame + i;
        const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * hz * t / kRate)));
        frame[2 * i] = static_cast<char>(static_cast<uint16_t>(v) & 0xff);
        frame[2 * i + 1] = static_cast<char>(static_cast<uint16_t>(v) >> 8);
      }
      CocoaPCMPlayer::feed(frame.data(), kFrameBytes, kRate, 1);
    }
    const int threshold = static_cast<int>(amplitude * CocoaPCMPlayer::getVolume() / 99 / 4);
    const size_t wanted = static_cast<size_t>(kRate) * seconds * 2 / 3;
    ASSERT_TRUE(rec.waitFor([&](const std::vector<int16_t>& s) { return loudSamples(s, threshold) >= wanted; }))
        << "the tone did not reach the sink's monitor";
    rec.stop();

    const std::vector<int16_t> s = rec.samples();
    size_t first = 0;
    while (first < s.size() && std::abs(s[first]) <= threshold) ++first;
    const size_t window = 4000;  // half a second, 2 Hz resolution
    ASSERT_GE(s.size(), first + window);
    // On a loaded machine the server may underrun and insert silence: judge
    // the loudest window, which is the one without a gap.
    size_t begin = first;
    double loudest = -1;
    for (size_t b = first; b + window <= s.size(); b += 200) {
      double energy = 0;
      for (size_t i = b; i < b + window; ++i) energy += static_cast<double>(s[i]) * s[i];
      if (energy > loudest) {
        loudest = energy;
        begin = b;
      }
    }
    const qxtest::DominantTone tone = qxtest::dominantTone(&s[begin], window, kRate, 50, kRate / 2 - 55, 5);
    heard->peakHz = tone.hz;
    heard->amplitude = tone.amplitude;
    heard->nextBest = tone.nextBest;
    // The loudness is read from the samples themselves: an underrun on a
    // loaded machine inserts silence, which lowers any windowed measure but
    // not the tone's peaks. The 99th percentile keeps a lone click out.
    std::vector<int> mags;
    for (size_t i = first; i < s.size(); ++i) mags.push_back(std::abs(static_cast<int>(s[i])));
    std::sort(mags.begin(), mags.end());
    heard->level = mags.empty() ? 0 : mags[mags.size() * 99 / 100];
  }

  std::unique_ptr<PulseNullSink> sink_;
};

TEST_F(PCMPlayerPulseTest, AToneFedAsDeviceFramesIsHeardOnTheSink) {
  ASSERT_EQ(CocoaPCMPlayer::getVolume(), 100u);
  Heard heard;
  playAndListen(1000, 12000, 2, &heard);
  EXPECT_NEAR(heard.peakHz, 1000, 10);
  EXPECT_NEAR(heard.level, 12000, 12000 * 0.15) << "full volume plays the samples as they are";
  EXPECT_LT(heard.nextBest, heard.amplitude / 20) << "one clean tone, not noise";
}

TEST_F(PCMPlayerPulseTest, TheVolumeScalesWhatIsHeard) {
  CocoaPCMPlayer::setVolume(33);
  Heard heard;
  playAndListen(600, 12000, 1, &heard);
  EXPECT_NEAR(heard.peakHz, 600, 10);
  EXPECT_NEAR(heard.level, 4000, 4000 * 0.15);
}

}  // namespace
