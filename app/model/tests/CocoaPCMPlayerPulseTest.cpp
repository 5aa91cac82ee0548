// The PCM player on the real sound server: a tone fed as device frames is
// recorded back from the null sink's monitor with parec, and its frequency
// and loudness are found in the recording.

#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CocoaPCMPlayer.h"
#include "PulseAudioOutputQueue.h"

extern char** environ;

namespace {

constexpr int kRate = 8000;
constexpr size_t kFrameBytes = 1024;  // what a camera's G.711 or ADPCM frame decodes to
constexpr double kPi = 3.14159265358979323846;

// parec on the monitor of the test sink, 8000 Hz mono, read on a thread.
class Recorder {
 public:
  bool start(const std::string& source, std::string* error) {
    int fds[2];
    if (pipe(fds) != 0) return fail(error, "pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> args = {"parec",           "-d",        source,         "--raw", "--format=s16le",
                                     "--rate=8000",     "--channels=1", "--latency-msec=20"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = -1;
      return fail(error, "parec could not be started");
    }
    fd_ = fds[0];
    reader_ = std::thread([this] { read(); });
    return true;
  }

  ~Recorder() { stop(); }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Waits (10 s at most) until `pred` holds for the samples so far.
  bool waitFor(const std::function<bool(const std::vector<int16_t>&)>& pred) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(10), [&] { return pred(samples_) || ended_; }) && pred(samples_);
  }

  std::vector<int16_t> samples() {
    std::lock_guard<std::mutex> l(m_);
    return samples_;
  }

 private:
  static bool fail(std::string* error, const char* what) {
    *error = what;
    return false;
  }
  void read() {
    uint8_t buf[4096];
    uint8_t odd = 0;
    bool haveOdd = false;
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard<std::mutex> l(m_);
      for (ssize_t i = 0; i < n; ++i) {
        if (!haveOdd) {
          odd = buf[i];
          haveOdd = true;
        } else {
          samples_.push_back(static_cast<int16_t>(static_cast<uint16_t>(odd | (buf[i] << 8))));
          haveOdd = false;
        }
      }
      cv_.notify_all();
    }
    std::lock_guard<std::mutex> l(m_);
    ended_ = true;
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<int16_t> samples_;
  bool ended_ = false;
};

// Magnitude of one frequency over a window (Goertzel), as an amplitude.
double amplitudeAt(const int16_t* x, size_t n, double hz) {
  const double w = 2 * kPi * hz / kRate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = x[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
}

size_t loudSamples(const std::vector<int16_t>& s, int threshold) {
  size_t n = 0;
  for (int16_t v : s)
    if (std::abs(v) > threshold) ++n;
  return n;
}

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
    // A null sink of this test's own: tests running at the same time (and
    // anything else the server plays) would mix into a shared one.
    sinkName_ = std::string(sink) + "_pcm_" + std::to_string(getpid());
    const std::string load = "pactl load-module module-null-sink sink_name=" + sinkName_;
    FILE* p = popen(load.c_str(), "r");
    ASSERT_TRUE(p);
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    const int rc = pclose(p);
    ASSERT_TRUE(got && rc == 0) << "pactl could not load a null sink";
    module_ = std::atoi(line);
    source_ = sinkName_ + ".monitor";
    // The player's streams go to the default sink, which libpulse takes from here.
    setenv("PULSE_SINK", sinkName_.c_str(), 1);
  }
  void TearDown() override {
    CocoaPCMPlayer::clear();
    CocoaPCMPlayer::setVolume(100);  // as at start, for the next test in this process
    unsetenv("PULSE_SINK");
    if (module_ >= 0) {
      const std::string unload = "pactl unload-module " + std::to_string(module_);
      EXPECT_EQ(std::system(unload.c_str()), 0);
    }
  }

  // Plays `seconds` of a sine through the player while recording, and finds
  // the dominant frequency in the middle of what was heard.
  void playAndListen(double hz, double amplitude, int seconds, Heard* heard) {
    Recorder rec;
    std::string error;
    ASSERT_TRUE(rec.start(source_, &error)) << error;
    ASSERT_TRUE(rec.waitFor([](const std::vector<int16_t>& s) { return s.size() >= 400; }))
        << "parec delivered nothing from " << source_;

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
    for (double f = 50; f < kRate / 2 - 50; f += 5) {
      const double a = amplitudeAt(&s[begin], window, f);
      if (a > heard->amplitude) {
        heard->amplitude = a;
        heard->peakHz = f;
      }
    }
    for (double f = 50; f < kRate / 2 - 50; f += 5)
      if (std::abs(f - heard->peakHz) > 50) heard->nextBest = std::max(heard->nextBest, amplitudeAt(&s[begin], window, f));
    // The loudness is read from the samples themselves: an underrun on a
    // loaded machine inserts silence, which lowers any windowed measure but
    // not the tone's peaks. The 99th percentile keeps a lone click out.
    std::vector<int> mags;
    for (size_t i = first; i < s.size(); ++i) mags.push_back(std::abs(static_cast<int>(s[i])));
    std::sort(mags.begin(), mags.end());
    heard->level = mags.empty() ? 0 : mags[mags.size() * 99 / 100];
  }

  std::string sinkName_;
  std::string source_;
  int module_ = -1;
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
