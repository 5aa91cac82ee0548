// What the sound tests share: a null sink of the test's own on the test
// sound server (scripts/with-services.sh starts it), its monitor recorded
// with parec, and the measures of what was heard.
//
// Thread use: one test thread; the recorder reads parec's output on a
// thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace qxtest {

// A null sink loaded for one test and unloaded with it. Tests running at
// the same time (and anything else the server plays) would mix into a
// shared one. While it lives, PULSE_SINK names it, so streams opened from
// now on play into it.
class PulseNullSink {
 public:
  PulseNullSink() = default;
  ~PulseNullSink();
  PulseNullSink(const PulseNullSink&) = delete;
  PulseNullSink& operator=(const PulseNullSink&) = delete;

  // Needs TESSARIN_NULL_SINK (the services script sets it); tag tells the
  // sinks of different tests apart.
  bool open(const std::string& tag, std::string* error);
  const std::string& name() const { return name_; }
  std::string monitor() const { return name_ + ".monitor"; }

 private:
  std::string name_;
  int module_ = -1;
};

// parec on a source, 16-bit mono at the given rate.
class PulseRecorder {
 public:
  PulseRecorder() = default;
  ~PulseRecorder() { stop(); }
  PulseRecorder(const PulseRecorder&) = delete;
  PulseRecorder& operator=(const PulseRecorder&) = delete;

  bool start(const std::string& source, int rate, std::string* error);
  void stop();
  // Waits until pred holds for the samples so far, or parec ended, or the
  // time is up.
  bool waitFor(const std::function<bool(const std::vector<int16_t>&)>& pred,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::vector<int16_t> samples();
  size_t size();
  int rate() const { return rate_; }

 private:
  void read();

  int rate_ = 0;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<int16_t> samples_;
  bool ended_ = false;
};

// Magnitude of one frequency over n samples (Goertzel), as an amplitude.
double toneAmplitude(const int16_t* x, size_t n, double hz, int rate);

// Samples whose magnitude is above the threshold.
size_t loudSamples(const std::vector<int16_t>& s, int threshold);

struct DominantTone {
  double hz = 0;
  double amplitude = 0;  // at hz
  double nextBest = 0;   // the strongest frequency more than 50 Hz away
};
// The strongest frequency between from and to, in steps.
DominantTone dominantTone(const int16_t* x, size_t n, int rate, double from, double to, double step);

// Root mean square of n samples.
double rms(const int16_t* x, size_t n);

}  // namespace qxtest
